/*
 * Connects market data and user variables to expression evaluators. The Add functions register
 * names once, as addresses inside a caller's record or as functions taking a selection's position;
 * the Fill functions then rewrite that record before an evaluation, so a compiled program sees new
 * figures without being rebuilt. Functions receive only numbers, so they find their record through
 * a thread-local pointer, which EvaluateMarketExpr sets for the length of the call. User variables
 * follow the same pattern: AddUserVarsToEvaluator binds them and RefreshUserVarValues updates them
 * in place. The last part builds context keys for the variable store and packs selections as JSON
 * text.
 */
#include <automation/market_expressions.h>

#include <automation/expression_evaluator.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/betting_math.h>
#include <model/format_settings.h>
#include <model/market_info.h>

#include <QLocale>
#include <QSet>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

// ---- Selection order ----------------------------------------------------------

struct TComparerPair {
    TContenderCompare Asc;
    TContenderCompare Desc;
};

// Indexed by the TSortBy value, so the rows must stay in the order of that enumeration; a swapped
// row would sort by the wrong field without any error.
constexpr TComparerPair Comparers[] = {
    {CompareByStartPos, CompareByStartPosDesc},
    {CompareByBackPrice, CompareByBackPriceDesc},
    {CompareByLayPrice, CompareByLayPriceDesc},
    {CompareByLastPriceMatched, CompareByLastPriceMatchedDesc},
    {CompareByTotalMatched, CompareByTotalMatchedDesc},
    {CompareByNearSP, CompareByNearSPDesc},
    {CompareByFarSP, CompareByFarSPDesc},
};

// ---- Utility functions of both contexts -----------------------------------------

// The most ticks a price moves: the ladder has 350 prices, so more would only
// spin (a count of 1e300 must not become billions of steps).
constexpr long double MaxOffsetTicks = 1000;

// Cuts toward zero, so I(-2.7) is -2 and not -3.
long double IntPart(long double x)
{
    return std::trunc(x);
}

long double RoundHalfEven(long double x)
{
    return std::nearbyint(x);
}

// The count is rounded like R does, so 2.5 ticks move the price by 2. A count that rounds to 0
// returns the price as given, even when it is not on the ladder.
long double OffsetPrice(long double price, long double ticks)
{
    const long double rounded = std::nearbyint(ticks);
    // No count in a NaN or an infinity: the price stays.
    if (!std::isfinite(rounded))
        return price;
    // Clamped while still floating point, because converting a value outside the range of int is
    // undefined.
    const int count = static_cast<int>(std::clamp(rounded, -MaxOffsetTicks, MaxOffsetTicks));
    if (count > 0)
        return MoveOddsUp(count, static_cast<double>(price));
    if (count < 0)
        return MoveOddsDown(-count, static_cast<double>(price));
    return price;
}

long double ExpFunc(long double x)
{
    return std::exp(x);
}

long double SqrtFunc(long double x)
{
    return std::sqrt(x);
}

// A comparison with NaN is false, so the second argument is returned then: Min(NaN, 3) is 3, but
// Min(3, NaN) is NaN. MaxFunc behaves the same way.
long double MinFunc(long double a, long double b)
{
    return a < b ? a : b;
}

long double MaxFunc(long double a, long double b)
{
    return a > b ? a : b;
}

void AddCommonFuncs(TEasyEvaluator& evaluator)
{
    // Both contexts add these to their own names, and a name registered twice raises, so a new
    // function here must differ from the names of either context even without regard to case.
    evaluator.AddFunc(QStringLiteral("I"), &IntPart);
    evaluator.AddFunc(QStringLiteral("R"), &RoundHalfEven);
    evaluator.AddFunc(QStringLiteral("Offset"), &OffsetPrice);
    evaluator.AddFunc(QStringLiteral("Exp"), &ExpFunc);
    evaluator.AddFunc(QStringLiteral("Power"), &ExpressionPower);
    evaluator.AddFunc(QStringLiteral("Sqrt"), &SqrtFunc);
    evaluator.AddFunc(QStringLiteral("Min"), &MinFunc);
    evaluator.AddFunc(QStringLiteral("Max"), &MaxFunc);
}

// ---- The market context's selection functions ------------------------------------

// The record of the evaluation running on this thread; each thread has its own.
thread_local TMEVarData* ThreadMarketData = nullptr;

QString PositionText(long double position)
{
    if (std::isnan(position))
        return QStringLiteral("NAN");
    if (std::isinf(position))
        return position > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    constexpr long double Limit = 9223372036854775808.0L; // 2^63
    if (position > -Limit && position < Limit)
        return QString::number(static_cast<qint64>(position));
    return QString::number(static_cast<double>(position), 'f', 0);
}

const TSelVarData& SelectionAt(long double position)
{
    const TMEVarData* data = ThreadMarketData;
    if (!data)
        throw Exception(QString::fromLatin1(SFailedToGetMarketData));
    // Positions count from 1 and are rounded first: 2.4 picks the second selection, while 0.5
    // rounds to 0 and raises.
    const long double k = std::nearbyint(position);
    // Compared as floating point first: a position of 1e300 or NaN must not
    // reach an integer conversion.
    if (!(k >= 1 && k <= static_cast<long double>(data->FSelections.size())))
        throw Exception(QString::fromLatin1(SIndexOutOfBound).arg(PositionText(k)));
    return data->FSelections[static_cast<std::size_t>(k) - 1];
}

// TUnaryFunc is a plain pointer that can carry no field or record. The field is therefore fixed by
// the template argument, one function per field, and the record comes from the thread.
template <double TSelVarData::*Field>
long double SelectionField(long double position)
{
    return SelectionAt(position).*Field;
}

// One name, two uses: in the selection context BO1 is a variable of the one selection, in the
// market context BO1(2) reads the second selection of the sorted list.
struct TNamedField {
    const char* Name;
    double TSEVarData::*SelectionVar;
    TUnaryFunc MarketFunc;
};

// The seventeen values of a selection, in registration order.
const TNamedField SelectionFields[] = {
    {"BO1", &TSEVarData::FBO1, &SelectionField<&TSelVarData::FBO1>},
    {"BO2", &TSEVarData::FBO2, &SelectionField<&TSelVarData::FBO2>},
    {"BO3", &TSEVarData::FBO3, &SelectionField<&TSelVarData::FBO3>},
    {"BA1", &TSEVarData::FBA1, &SelectionField<&TSelVarData::FBA1>},
    {"BA2", &TSEVarData::FBA2, &SelectionField<&TSelVarData::FBA2>},
    {"BA3", &TSEVarData::FBA3, &SelectionField<&TSelVarData::FBA3>},
    {"LO1", &TSEVarData::FLO1, &SelectionField<&TSelVarData::FLO1>},
    {"LO2", &TSEVarData::FLO2, &SelectionField<&TSelVarData::FLO2>},
    {"LO3", &TSEVarData::FLO3, &SelectionField<&TSelVarData::FLO3>},
    {"LA1", &TSEVarData::FLA1, &SelectionField<&TSelVarData::FLA1>},
    {"LA2", &TSEVarData::FLA2, &SelectionField<&TSelVarData::FLA2>},
    {"LA3", &TSEVarData::FLA3, &SelectionField<&TSelVarData::FLA3>},
    {"NSP", &TSEVarData::FNSP, &SelectionField<&TSelVarData::FNSP>},
    {"FSP", &TSEVarData::FFSP, &SelectionField<&TSelVarData::FFSP>},
    {"ASP", &TSEVarData::FASP, &SelectionField<&TSelVarData::FASP>},
    {"LTP", &TSEVarData::FLTP, &SelectionField<&TSelVarData::FLTP>},
    {"V", &TSEVarData::FV, &SelectionField<&TSelVarData::FV>},
};

// The selection's own values, shared by both records.
template <typename TRecord>
void FillSelectionValues(const TBaseContender& selection, TRecord& data)
{
    // The back side is numbered in reverse: BO1 comes from BackOdd3 and BA1 from BackAmount3, so a
    // price keeps its own amount. The lay side keeps its numbers.
    data.FBO1 = selection.BackOdd3();
    data.FBO2 = selection.BackOdd2();
    data.FBO3 = selection.BackOdd1();
    data.FBA1 = std::trunc(selection.BackAmount3());
    data.FBA2 = std::trunc(selection.BackAmount2());
    data.FBA3 = std::trunc(selection.BackAmount1());
    data.FLO1 = selection.LayOdd1();
    data.FLO2 = selection.LayOdd2();
    data.FLO3 = selection.LayOdd3();
    data.FLA1 = std::trunc(selection.LayAmount1());
    data.FLA2 = std::trunc(selection.LayAmount2());
    data.FLA3 = std::trunc(selection.LayAmount3());
    const auto* runner = dynamic_cast<const TContender*>(&selection);
    data.FNSP = runner ? runner->NearSP() : 0;
    data.FFSP = runner ? runner->FarSP() : 0;
    data.FASP = runner ? runner->ActualSP() : 0;
    data.FLTP = runner ? runner->LastPriceMatched() : 0;
    data.FV = runner ? runner->TotalAmountMatched() : 0;
}

// The market's totals, read under the header's lock.
template <typename TRecord>
void FillMarketTotals(TReadOnlyMarket* market, TRecord& data)
{
    if (!market) {
        data.FMV = data.FP = data.FMarketPL = data.FMarketNetPL = 0;
        return;
    }
    auto info = market->MarketInfo().ReadLocked();
    data.FMV = info->TotalMatched();
    data.FP = info->NumberOfWinners();
    data.FMarketPL = info->MarketPL();
    data.FMarketNetPL = info->MarketNetPL();
}

// ---- User variables ----------------------------------------------------------------

using TNameSet = std::unordered_set<QStringView, expression_detail::TAsciiFoldHash,
                                    expression_detail::TAsciiFoldEqual>;

QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// The user's format settings (month names of the user's language, "."
// as decimal separator), read once.
const TFormatSettings& UserFormatSettings()
{
    static const TFormatSettings settings = DefaultFormatSettings();
    return settings;
}

QString OrdinalSuffix(int day)
{
    // Tested before the last digit, which would otherwise give 11st, 12nd and 13rd; 21 passes on
    // and gets st.
    if (day % 100 >= 11 && day % 100 <= 13)
        return QStringLiteral("th");
    switch (day % 10) {
    case 1: return QStringLiteral("st");
    case 2: return QStringLiteral("nd");
    case 3: return QStringLiteral("rd");
    default: return QStringLiteral("th");
    }
}

// ---- Selection values -------------------------------------------------------------

// The JSON object of a selection value; discarded for anything else.
nlohmann::json SelectionObject(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    nlohmann::json object =
        nlohmann::json::parse(value.toString().toStdString(), nullptr, false);
    if (!object.is_object())
        return nlohmann::json(nlohmann::json::value_t::discarded);
    const auto type = object.find("type");
    // The order matters: get_ref raises when the value is not a string, so presence and type are
    // tested first.
    if (type == object.end() || !type->is_string() || type->get_ref<const std::string&>() != "selection")
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return object;
}

// The member of "data", or null when the value is a selection without it;
// raises for a value that is no selection.
nlohmann::json SelectionMember(const QVariant& value, const char* member)
{
    const nlohmann::json object = SelectionObject(value);
    if (object.is_discarded())
        throw Exception(QString::fromLatin1(SVariantNotSelection));
    // From here on the value is a selection; a missing part gives JSON null, which the getters
    // turn into 0 or an empty name.
    const auto data = object.find("data");
    if (data == object.end() || !data->is_object())
        return nullptr;
    const auto item = data->find(member);
    return item == data->end() ? nlohmann::json() : *item;
}

} // namespace

// ---- Selection order ----------------------------------------------------------

TContenderCompare SelectionComparer(TSortBy sortBy, TSortOrder sortOrder)
{
    // A sort key beyond the table falls back to sbBetfairRow, and an order other than soDesc sorts
    // ascending.
    const std::size_t index = sortBy < std::size(Comparers) ? sortBy : sbBetfairRow;
    return sortOrder == soDesc ? Comparers[index].Desc : Comparers[index].Asc;
}

void SortSelections(TContenderList& list, TSortBy sortBy, TSortOrder sortOrder)
{
    SortContenders(list, SelectionComparer(sortBy, sortOrder));
}

void SortSelections(std::vector<TContender*>& list, TSortBy sortBy, TSortOrder sortOrder)
{
    SortContenders(list, SelectionComparer(sortBy, sortOrder));
}

// ---- Contexts -------------------------------------------------------------------

void AddSelectionExprVars(TEasyEvaluator& evaluator, TSEVarData& data)
{
    // The evaluator keeps the addresses of these fields, so data must stay at its place for as
    // long as the evaluator is used.
    for (const TNamedField& field : SelectionFields)
        evaluator.AddVar(QString::fromLatin1(field.Name), &(data.*field.SelectionVar));
    evaluator.AddVar(QStringLiteral("MV"), &data.FMV);
    evaluator.AddVar(QStringLiteral("N"), &data.FN);
    evaluator.AddVar(QStringLiteral("P"), &data.FP);
    evaluator.AddVar(QStringLiteral("M_PL"), &data.FMarketPL);
    evaluator.AddVar(QStringLiteral("M_NET_PL"), &data.FMarketNetPL);
    AddCommonFuncs(evaluator);
}

void FillSelectionExprData(TReadOnlyMarket* market, const TContender& selection,
                           int selectionCount, TSEVarData& data)
{
    FillSelectionValues(selection, data);
    data.FN = selectionCount;
    FillMarketTotals(market, data);
}

void AddMarketExprFuncs(TEasyEvaluator& evaluator, TMEVarData& data)
{
    // These functions ignore data and read the thread's record, while the variables below are
    // bound to data itself. EvaluateMarketExpr must get this same record, or N and BO1(1) would
    // speak of different markets.
    for (const TNamedField& field : SelectionFields)
        evaluator.AddFunc(QString::fromLatin1(field.Name), field.MarketFunc);
    evaluator.AddFunc(QStringLiteral("GOP"), &OffsetPrice);
    evaluator.AddVar(QStringLiteral("MV"), &data.FMV);
    evaluator.AddVar(QStringLiteral("N"), &data.FN);
    evaluator.AddVar(QStringLiteral("P"), &data.FP);
    evaluator.AddVar(QStringLiteral("M_PL"), &data.FMarketPL);
    evaluator.AddVar(QStringLiteral("M_NET_PL"), &data.FMarketNetPL);
    AddCommonFuncs(evaluator);
}

void FillMarketExprData(TReadOnlyMarket* market, TSortBy sortBy, TSortOrder sortOrder,
                        TMEVarData& data)
{
    TContenderList selections = CloneMarketSelections(market);
    // The sort decides what a position means: after it BO1(1) is the first selection in the chosen
    // order.
    SortSelections(selections, sortBy, sortOrder);
    if (data.FSelections.size() != selections.size())
        data.FSelections.resize(selections.size());
    for (std::size_t k = 0; k < selections.size(); ++k) {
        // Records are reused from the previous fill, so every field has to be written in this
        // pass; one left out would keep the figure of whichever runner held the position before.
        TSelVarData& item = data.FSelections[k];
        const auto* runner = dynamic_cast<const TContender*>(selections[k].get());
        item.FSelectionId = runner ? runner->ContenderId() : 0;
        item.FHandicap = runner ? runner->Handicap() : 0;
        FillSelectionValues(*selections[k], item);
    }
    data.FN = static_cast<double>(selections.size());
    FillMarketTotals(market, data);
}

// Remembers the record that was set before, so evaluations can be nested: the destructor puts it
// back, also when an error leaves the scope.
TThreadMarketData::TThreadMarketData(TMEVarData& data)
    : FPrevious(ThreadMarketData)
{
    ThreadMarketData = &data;
}

TThreadMarketData::~TThreadMarketData()
{
    ThreadMarketData = FPrevious;
}

// Unlike TThreadMarketData this saves nothing: the pointer stays until it is replaced or cleared,
// and data must live until then.
void SetThreadMarketData(TMEVarData& data)
{
    ThreadMarketData = &data;
}

void ClearThreadMarketData()
{
    ThreadMarketData = nullptr;
}

long double EvaluateMarketExpr(TCompiledEvaluator& evaluator, TMEVarData& data)
{
    // The scope needs a name; an unnamed object would be destroyed before Evaluate runs.
    const TThreadMarketData scope(data);
    return evaluator.Evaluate();
}

// ---- User variables ----------------------------------------------------------------

void AddUserVarsToEvaluator(TReadOnlyMarket* market, TEasyEvaluator& evaluator,
                            const QString& text, TUserVarData& data)
{
    // The tokens are views into text, and the set matches names with the evaluator's own case
    // rule, so only variables the expression mentions are looked at further.
    const std::vector<QStringView> tokens = ExpressionNames(text);
    const TNameSet names(tokens.begin(), tokens.end());

    // Nearest scope first; a name is taken once, from the nearest scope
    // that has it.
    const TAppVarContext context = GetMarketVarContext(market);
    TAppVarStore& store = AppVarStore();
    std::vector<TAppVarScope> scopes;
    TAppVarScope scope;
    // The order of these three blocks is the order of precedence: market, event, sport; the global
    // scope is collected last.
    if (store.MarketScopes().TryScope(context.MarketId, scope))
        scopes.push_back(scope);
    if (store.EventScopes().TryScope(context.EventId, scope))
        scopes.push_back(scope);
    if (store.SportScopes().TryScope(context.SportId, scope))
        scopes.push_back(scope);

    TAppVarList candidates;
    QSet<QString> taken;
    const auto collect = [&](const TAppVarList& vars) {
        for (const auto& [name, value] : vars) {
            if (!names.count(QStringView(name)) || taken.contains(name) || IsSelectionVariant(value))
                continue;
            taken.insert(name);
            candidates.emplace_back(name, value);
        }
    };
    for (const TAppVarScope& found : scopes)
        collect(found->ListVars());
    collect(store.GlobalScope().ListVars());

    data.FUserVars.assign(candidates.size(), TUserVar());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        data.FUserVars[i].VarName = candidates[i].first;
        // A value that cannot be read as a number raises here, before the first AddVar, so the
        // evaluator has none of these variables registered yet.
        data.FUserVars[i].VarValue = UserVarToDouble(candidates[i].second);
    }
    // Addresses are handed out only now that the vector has its final size; adding an element to
    // FUserVars later could move the values and leave the evaluator reading freed memory.
    for (TUserVar& var : data.FUserVars)
        evaluator.AddVar(var.VarName, &var.VarValue);
}

void RefreshUserVarValues(TReadOnlyMarket* market, TUserVarData& data)
{
    if (data.FUserVars.empty())
        return;
    // Resolution needs the keys only, not the display names.
    TAppVarContext context;
    // Without a market the keys stay empty. With one, the end of the block releases the lock
    // before the variable store is asked.
    if (market) {
        auto info = market->MarketInfo().ReadLocked();
        context.SportId = QString::number(info->EventTypeId());
        context.EventId =
            BuildEventContextKey(info->EventTypeId(), info->EventId(), info->MarketStartTime());
        context.MarketId = QString::number(market->MarketId());
    }
    const TAppVarStore& store = AppVarStore();
    QVariant value;
    for (TUserVar& var : data.FUserVars) {
        // A name that no longer resolves keeps its last value.
        if (store.TryGetResolved(var.VarName, context, value))
            var.VarValue = UserVarToDouble(value);
    }
}

bool MarketVarExists(TReadOnlyMarket* market, const QString& name)
{
    return AppVarStore().ExistsResolved(name, GetMarketVarContext(market));
}

// Gives the number an expression sees for a variable. An unset value counts as 0, whereas an
// explicit null raises EVariantTypeCastError like any type not listed.
double UserVarToDouble(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::Bool:
        // True is all bits set, as the platform's variants have it.
        return value.toBool() ? -1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        QLocale plain = QLocale::c();
        // Text is read independently of the user's language, with a point as decimal sign: " 2.5 "
        // gives 2.5, while "1,234" is refused instead of becoming 1234.
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        const double number = plain.toDouble(value.toString().trimmed(), &ok);
        if (ok)
            return number;
        throw EVariantTypeCastError(QString::fromLatin1(SCouldNotConvertVariant)
                                        .arg(QStringLiteral("UnicodeString"), QStringLiteral("Double")));
    }
    case QMetaType::Nullptr:
        throw EVariantTypeCastError(QString::fromLatin1(SCouldNotConvertVariant)
                                        .arg(QStringLiteral("Null"), QStringLiteral("Double")));
    default:
        throw EVariantTypeCastError(QString::fromLatin1(SCouldNotConvertVariant)
                                        .arg(QString::fromLatin1(value.typeName()), QStringLiteral("Double")));
    }
}

// ---- Context keys and names --------------------------------------------------

TAppVarContext GetScopedVarContext(TReadOnlyMarket* market, int level)
{
    TAppVarContext context;
    if (!market)
        return context;
    auto info = market->MarketInfo().ReadLocked();
    // The level sets the narrowest key filled: 0 gives market, event and sport, 1 event and sport,
    // 2 sport alone, higher none. Names and start time are filled at each level, so they do not
    // tell which scope is meant.
    if (level <= 2)
        context.SportId = QString::number(info->EventTypeId());
    context.SportName = info->EventTypeName();
    if (level <= 1)
        context.EventId =
            BuildEventContextKey(info->EventTypeId(), info->EventId(), info->MarketStartTime());
    context.EventName = BuildEventDisplayName(*info);
    context.EventStartTime = info->MarketStartTime();
    if (level <= 0)
        context.MarketId = QString::number(market->MarketId());
    context.MarketName = info->MarketName();
    return context;
}

TAppVarContext GetMarketVarContext(TReadOnlyMarket* market)
{
    return GetScopedVarContext(market, 0);
}

QString BuildEventContextKey(qint32 eventTypeId, qint32 eventId, TDateTime startTime)
{
    QString key = QString::number(eventId);
    // For racing the start time is part of the key: event 1234 at 14:05 gives 1234_1405, which
    // keeps races sharing an event id apart. A changed start time therefore gives a new key. Other
    // sports use the id alone.
    if (IsRacingEventType(eventTypeId)) {
        const TDateTimeParts parts = DecodeDateTime(startTime);
        key += QLatin1Char('_') + TwoDigits(parts.Hour) + TwoDigits(parts.Minute);
    }
    return key;
}

QString BuildEventDisplayName(const TMarketInfo& info)
{
    const TFormatSettings& settings = UserFormatSettings();
    const TDateTime start = info.MarketStartTime();
    if (IsRacingEventType(info.EventTypeId()))
        return info.EventName() + QStringLiteral(" - ")
            + FormatDateTime(QStringLiteral("hh:nn"), start, settings);
    const int day = DecodeDateTime(start).Day;
    return info.EventName() + QStringLiteral(" (") + QString::number(day) + OrdinalSuffix(day)
        + QLatin1Char(' ') + FormatDateTime(QStringLiteral("mmm - hh:nn"), start, settings)
        + QLatin1Char(')');
}

// ---- Selections as values ------------------------------------------------------

QVariant MakeSelectionVariant(qint32 selectionId, const QString& name, double handicap)
{
    // The getters below look up these same member names, so a rename must be made in both places.
    // A handicap that is NaN or infinite is written as null and reads back as 0.
    const nlohmann::json object = {
        {"type", "selection"},
        {"data",
         {{"selectionId", selectionId},
          {"handicap", handicap},
          {"name", name.trimmed().toStdString()}}},
    };
    return QString::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Only the type member is tested: a text without data still counts as a selection, with an id of
// 0.
bool IsSelectionVariant(const QVariant& value)
{
    return !SelectionObject(value).is_discarded();
}

qint32 GetSelectionVariantId(const QVariant& value)
{
    const nlohmann::json id = SelectionMember(value, "selectionId");
    if (id.is_number_integer()) {
        // Read as 64 bits so that the range can be checked before narrowing: 5000000000 gives 0
        // instead of a cut-off id.
        const auto number = id.get<std::int64_t>();
        if (number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max())
            return static_cast<qint32>(number);
    }
    return 0;
}

double GetSelectionVariantHandicap(const QVariant& value)
{
    const nlohmann::json handicap = SelectionMember(value, "handicap");
    return handicap.is_number() ? handicap.get<double>() : 0;
}

QString GetSelectionVariantName(const QVariant& value)
{
    const nlohmann::json name = SelectionMember(value, "name");
    return name.is_string() ? QString::fromStdString(name.get_ref<const std::string&>()) : QString();
}
