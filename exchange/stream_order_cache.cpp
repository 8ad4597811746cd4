/*
 * Keeps the bets of each market and runner current from stream changes and fetches over the API
 * whatever does not reconcile with the matched ladders the stream sends. BeginChanges comes first,
 * then ApplyChange for each item, which updates bets and ladders, validates bet, runner and market
 * in that order and fires the market. NextRequest turns invalid runners into one request and notes
 * its description as in flight. ApplyAnswer takes that same description back, reads the JSON into
 * plain records through one of two parsers, merges them into the cached runners and validates
 * again, with a growing pause for runners that still disagree.
 */
#include "stream_order_cache.h"
#include <exchange/api_json.h>

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/date_utils.h>
#include <model/exception.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

using json = nlohmann::json;

// "0.##"
QString HandicapText(double value)
{
    // Two fixed decimals guarantee a point in the text, so the trimming of zeros stops there: 10
    // becomes "10.00", "10." and then "10", and 0.25 stays as it is.
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative value such as -0.001 prints as "-0.00" and trims to "-0", which must read
    // the same as a plain zero.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

bool IsZero(double value)
{
    // Compares with the tolerance of CompareDouble, so a residue of float arithmetic counts as
    // zero too.
    return CompareDouble(value, 0) == 0;
}

// ---- orders from the stream

void ReadStreamOrder(const TStreamOrder& order, TBetData& bet)
{
    using O = TStreamOrder;
    // Codes not listed below leave the field as the bet holds it. ApplyChange passes a newly made
    // bet, so such a field keeps its default. Matches and FIsValid are not set here; the caller
    // validates afterwards.
    bet.BetId = QString::number(order.Id);
    if (order.Ot == "L")
        bet.BetCategory = bcE;
    else if (order.Ot == "MOC")
        bet.BetCategory = bcMoC;
    else if (order.Ot == "LOC")
        bet.BetCategory = bcLoC;
    if (order.Pt == "L")
        bet.BetPersistence = bpNone;
    else if (order.Pt == "P")
        bet.BetPersistence = bpIP;
    else if (order.Pt == "MOC")
        bet.BetPersistence = bpSP;
    if (order.Side == "B")
        bet.BetType = btBack;
    else if (order.Side == "L")
        bet.BetType = btLay;
    bet.Odds = static_cast<float>(order.P);
    bet.Stake = static_cast<float>(order.S);
    bet.BSPLiability = static_cast<float>(order.Bsp);
    // Milliseconds since 1970-01-01 UTC, the 25569th day of our dates.
    bet.PlacedDate = 0;
    if (order.Has & O::hasPd) {
        // A day has 86400000 milliseconds, so a Pd of 43200000 gives 25569.5, noon of that first
        // day in UTC.
        const double placed = 25569.0 + static_cast<double>(order.Pd) / 86400000.0;
        // A garbled time is the line's fault, not a conversion failure.
        if (!(placed >= MinDateTimeValue && placed <= MaxDateTimeValue))
            RaiseStreamFormatError("pd", "not a date");
        bet.PlacedDate = UTCToLocalTime(placed);
    }
    bet.AvgPriceMatched = order.Avp;
    bet.SizeMatched = static_cast<float>(order.Sm);
    bet.SizeRemaining = static_cast<float>(order.Sr);
    bet.SizeLapsed = static_cast<float>(order.Sl);
    bet.SizeCancelled = static_cast<float>(order.Sc);
    bet.SizeVoided = static_cast<float>(order.Sv);
}

void MarkLoCBetsInvalid(TRunnerBetData& runner)
{
    // ValidateBet is run by ValidateRunner for unknown bets only, so this mark survives it and
    // makes the runner rvsInvalidBets. NextRequest then asks for the whole runner, and
    // ApplyAnswerRunner refreshes or drops each marked bet.
    for (const auto& bet : runner.Bets)
        if (bet->BetCategory == bcLoC)
            bet->FIsValid = vsInvalid;
}

void ApplyMatchedLadders(TRunnerBetData& runner, const TStreamOrderRunner& item)
{
    // A pair replaces the amount at its price rather than adding to it, and a size of zero takes
    // the price off the ladder (SetAmount). Incomplete pairs and prices below 1 are passed over.
    auto apply = [](TPriceData& ladder, const TStreamPairs& pairs) {
        for (const TStreamPair& pair : pairs)
            if (pair.Count == 2 && CompareDouble(pair.Price, 1) >= 0)
                ladder.SetAmount(static_cast<float>(pair.Price), static_cast<float>(pair.Size));
    };
    apply(runner.MBList, item.Mb);
    apply(runner.MLList, item.Ml);
}

// ---- API-NG answers
//
// An answer is first read into plain records, then applied. Most answers are
// read with simdjson's document parser, which takes a 4 MB answer of 16,000
// bets in a few milliseconds; nlohmann's tree, which the answers were read
// with before, stays for those simdjson reads differently or refuses while
// the tree does not: escapes ("\u": simdjson lets lone surrogates through),
// NUL bytes (the tree ends its input at one), integers past 64 bits (the tree
// makes them floating) and very deep nesting. Either reader keeps the last
// of a member given twice, as the tree does.

// A bet id as the answer gives it: a string, an integer or anything else.
struct TAnswerBetId {
    // bkMissing stays when the member is absent, bkOther stands for a value such as null or a
    // fraction. Both end as an empty id.
    enum TKind : std::uint8_t { bkMissing, bkInteger, bkString, bkOther };
    TKind Kind = bkMissing;
    std::int64_t Integer = 0;
    // Set for bkString only, and valid as long as the parser that holds the characters.
    std::string_view Text;
};

// One element of "matches". Numbers stay zero when the member is missing or is no number.
struct TAnswerMatch {
    TAnswerBetId BetId;
    double Price = 0;
    double Size = 0;
    // Empty when missing or no string, as the other texts below.
    std::string_view MatchId;
    std::string_view MatchDate;
};

// One element of "orders", still in the answer's own words; ReadAnswerOrder translates them into
// the bet's enums.
struct TAnswerOrder {
    TAnswerBetId BetId;
    std::string_view OrderType, PersistenceType, Side, PlacedDate;
    double Price = 0, Size = 0, BspLiability = 0, AvgPriceMatched = 0, SizeMatched = 0, SizeRemaining = 0,
           SizeLapsed = 0, SizeCancelled = 0, SizeVoided = 0;
};

struct TAnswerRunner {
    // Zero when missing or no number.
    double SelectionId = 0;
    // Together with SelectionId this finds the cached runner. Both stay floating here, so
    // ApplyAnswer can check the id's range before it narrows it to int.
    double Handicap = 0;
    // The object elements of "orders" and "matches", in the answer's order.
    std::vector<TAnswerOrder> Orders;
    // Tells whether the last "matches" member was an array. Without one, ApplyAnswerRunner goes
    // straight to validating the runner and leaves the stored matches alone.
    bool MatchesIsArray = false;
    std::vector<TAnswerMatch> Matches;
};

struct TAnswerBook {
    // Exchange and market number around a dot, as in "1.123"; ApplyAnswer splits it.
    std::string_view MarketId;
    std::string_view Status;
    // The object elements of "runners".
    std::vector<TAnswerRunner> Runners;
};

// The records of an answer, read by either parser through an adapter that
// says what a value is: IsObject, IsArray, Elements(value, f), Members(value,
// f(key, value)), Number(value, double&), Text(value, string_view&) and
// Integer(value, int64&) for integers of 64 bits, signed or not.
template <typename TAdapter, typename TValue>
class TAnswerReader {
public:
    // Elements that are no objects are skipped at each level, so one odd element does not cost the
    // rest of the answer.
    std::vector<TAnswerBook> Read(const TValue& root)
    {
        std::vector<TAnswerBook> books;
        TAdapter::Elements(root, [&](const TValue& book) {
            if (TAdapter::IsObject(book))
                books.push_back(ReadBook(book));
        });
        return books;
    }

private:
    static void Number(const TValue& value, double& target)
    {
        // Cleared first because a member may come twice: with "price" given as 2 and then as a
        // string, the last one counts and the result is 0, not 2.
        target = 0;
        TAdapter::Number(value, target);
    }
    static void Text(const TValue& value, std::string_view& target)
    {
        // The same reset as in Number: a later member that is no string must not leave the earlier
        // text standing.
        target = {};
        TAdapter::Text(value, target);
    }
    static void BetId(const TValue& value, TAnswerBetId& target)
    {
        // The integer is tried first and the string second, so 42 and "42" arrive as different
        // kinds; BetIdOf and BetIdKey bring them back to one text.
        target = {};
        if (TAdapter::Integer(value, target.Integer))
            target.Kind = TAnswerBetId::bkInteger;
        else if (TAdapter::Text(value, target.Text))
            target.Kind = TAnswerBetId::bkString;
        else
            target.Kind = TAnswerBetId::bkOther;
    }

    static TAnswerBook ReadBook(const TValue& value)
    {
        TAnswerBook book;
        // Members may come in any order, and keys not named here are ignored.
        TAdapter::Members(value, [&](std::string_view key, const TValue& member) {
            if (key == "marketId")
                Text(member, book.MarketId);
            else if (key == "status")
                Text(member, book.Status);
            else if (key == "runners") {
                // A second "runners" member replaces the first instead of adding to it.
                book.Runners.clear();
                TAdapter::Elements(member, [&](const TValue& runner) {
                    if (TAdapter::IsObject(runner))
                        book.Runners.push_back(ReadRunner(runner));
                });
            }
        });
        return book;
    }

    static TAnswerRunner ReadRunner(const TValue& value)
    {
        TAnswerRunner runner;
        TAdapter::Members(value, [&](std::string_view key, const TValue& member) {
            if (key == "selectionId")
                Number(member, runner.SelectionId);
            else if (key == "handicap")
                Number(member, runner.Handicap);
            else if (key == "orders") {
                // Cleared for the same reason as the runners: the last "orders" member wins whole.
                runner.Orders.clear();
                TAdapter::Elements(member, [&](const TValue& order) {
                    if (TAdapter::IsObject(order))
                        runner.Orders.push_back(ReadOrder(order));
                });
            } else if (key == "matches") {
                runner.Matches.clear();
                // Taken anew with each "matches" member, so that the flag and the list describe
                // the same one.
                runner.MatchesIsArray = TAdapter::IsArray(member);
                TAdapter::Elements(member, [&](const TValue& match) {
                    if (TAdapter::IsObject(match))
                        runner.Matches.push_back(ReadMatch(match));
                });
            }
        });
        return runner;
    }

    static TAnswerOrder ReadOrder(const TValue& value)
    {
        TAnswerOrder order;
        // Members the order lacks keep their starting values, zero or empty text, and are written
        // into the bet as such by ReadAnswerOrder.
        TAdapter::Members(value, [&](std::string_view key, const TValue& member) {
            if (key == "betId")
                BetId(member, order.BetId);
            else if (key == "orderType")
                Text(member, order.OrderType);
            else if (key == "persistenceType")
                Text(member, order.PersistenceType);
            else if (key == "side")
                Text(member, order.Side);
            else if (key == "placedDate")
                Text(member, order.PlacedDate);
            else if (key == "price")
                Number(member, order.Price);
            else if (key == "size")
                Number(member, order.Size);
            else if (key == "bspLiability")
                Number(member, order.BspLiability);
            else if (key == "avgPriceMatched")
                Number(member, order.AvgPriceMatched);
            else if (key == "sizeMatched")
                Number(member, order.SizeMatched);
            else if (key == "sizeRemaining")
                Number(member, order.SizeRemaining);
            else if (key == "sizeLapsed")
                Number(member, order.SizeLapsed);
            else if (key == "sizeCancelled")
                Number(member, order.SizeCancelled);
            else if (key == "sizeVoided")
                Number(member, order.SizeVoided);
        });
        return order;
    }

    static TAnswerMatch ReadMatch(const TValue& value)
    {
        TAnswerMatch match;
        TAdapter::Members(value, [&](std::string_view key, const TValue& member) {
            if (key == "betId")
                BetId(member, match.BetId);
            else if (key == "price")
                Number(member, match.Price);
            else if (key == "size")
                Number(member, match.Size);
            else if (key == "matchId")
                Text(member, match.MatchId);
            else if (key == "matchDate")
                Text(member, match.MatchDate);
        });
        return match;
    }
};

// The view of nlohmann's tree that TAnswerReader needs. Number, Text and Integer return false and
// leave the target untouched when the type does not fit.
struct TTreeAdapter {
    static bool IsObject(const json& value) { return value.is_object(); }
    static bool IsArray(const json& value) { return value.is_array(); }
    template <typename F>
    static void Elements(const json& value, F&& f)
    {
        // The check is needed: nlohmann would also loop over the values of an object, and would
        // yield a plain value once as if it were its own element.
        if (value.is_array())
            for (const json& element : value)
                f(element);
    }
    template <typename F>
    static void Members(const json& value, F&& f)
    {
        // For objects only. The reader tests IsObject before it comes here.
        for (const auto& [key, member] : value.items())
            f(std::string_view(key), member);
    }
    static bool Number(const json& value, double& target)
    {
        if (!value.is_number())
            return false;
        target = value.get<double>();
        return true;
    }
    static bool Text(const json& value, std::string_view& target)
    {
        if (!value.is_string())
            return false;
        // Taken by reference so that the view points at the string inside the tree; a copy would
        // be gone at the end of the line.
        target = value.get_ref<const std::string&>();
        return true;
    }
    static bool Integer(const json& value, std::int64_t& target)
    {
        // True for signed and unsigned integers. A number written as 42.0 is floating and is
        // refused, so it becomes bkOther.
        if (!value.is_number_integer())
            return false;
        target = value.get<std::int64_t>();
        return true;
    }
};

// The same view of a simdjson document. Its elements are light handles into the parser's memory,
// so copying them in the loops is cheap, but they live no longer than the parser's current
// document.
struct TDomAdapter {
    using element = simdjson::dom::element;
    using type = simdjson::dom::element_type;
    static bool IsObject(const element& value) { return value.type() == type::OBJECT; }
    static bool IsArray(const element& value) { return value.type() == type::ARRAY; }
    template <typename F>
    static void Elements(const element& value, F&& f)
    {
        simdjson::dom::array array;
        // Asked through error codes rather than exceptions: a value that is no array simply has no
        // elements.
        if (value.get_array().get(array) == simdjson::SUCCESS)
            for (const element item : array)
                f(item);
    }
    template <typename F>
    static void Members(const element& value, F&& f)
    {
        simdjson::dom::object object;
        // As with arrays, a value of another type yields no members.
        if (value.get_object().get(object) == simdjson::SUCCESS)
            for (const simdjson::dom::key_value_pair member : object)
                f(member.key, member.value);
    }
    static bool Number(const element& value, double& target)
    {
        // Each value_unsafe call skips simdjson's own error check, so it may only stand under the
        // case that has just proved the type.
        switch (value.type()) {
        case type::INT64:
            target = static_cast<double>(value.get_int64().value_unsafe());
            return true;
        case type::UINT64:
            target = static_cast<double>(value.get_uint64().value_unsafe());
            return true;
        case type::DOUBLE:
            target = value.get_double().value_unsafe();
            return true;
        default:
            return false;
        }
    }
    static bool Text(const element& value, std::string_view& target)
    {
        // The view points into the parser's string buffer, with escapes already resolved.
        return value.get_string().get(target) == simdjson::SUCCESS;
    }
    static bool Integer(const element& value, std::int64_t& target)
    {
        if (value.type() == type::INT64) {
            target = value.get_int64().value_unsafe();
            return true;
        }
        // simdjson uses this type only for integers above the signed range. 18446744073709551615
        // therefore becomes -1, and both parsers arrive at the same id text.
        if (value.type() == type::UINT64) {
            // As the tree gives an unsigned integer as a signed one.
            target = static_cast<std::int64_t>(value.get_uint64().value_unsafe());
            return true;
        }
        return false;
    }
};

// The parsed answer; the records' texts point into it.
class TParsedAnswer {
public:
    // False when the answer is no JSON.
    bool Parse(const std::string& answer)
    {
        // Looks for the two raw characters. An escaped backslash followed by "u" matches as well
        // and merely takes the slower tree.
        if (answer.find("\\u") == std::string::npos && answer.find('\0') == std::string::npos) {
            simdjson::dom::element root;
            // A refusal is not final: the code falls through to the tree, which decides whether
            // the answer is JSON at all.
            if (FDomParser.parse(answer).get(root) == simdjson::SUCCESS) {
                // A well-formed answer that is no array counts as parsed and leaves Books empty,
                // so ApplyAnswer finds nothing to apply.
                if (root.type() == simdjson::dom::element_type::ARRAY)
                    Books = TAnswerReader<TDomAdapter, simdjson::dom::element>().Read(root);
                return true;
            }
        }
        // fromRawData wraps the answer without copying it. The tree holds strings of its own, so
        // nothing refers to the answer once this line is done.
        FTree = JsonParse(QByteArray::fromRawData(answer.data(), static_cast<qsizetype>(answer.size())));
        if (FTree.is_discarded())
            return false;
        if (FTree.is_array())
            Books = TAnswerReader<TTreeAdapter, json>().Read(FTree);
        return true;
    }

    // Use these only while this object lives and before another Parse: their texts lie in
    // FDomParser or FTree.
    std::vector<TAnswerBook> Books;

private:
    // A member, not a local of Parse, because the parser owns the memory of the document it
    // returns.
    simdjson::dom::parser FDomParser;
    json FTree;
};

// The text of a string the answer gives, "" for one it lacks.
QString AnswerText(std::string_view text)
{
    // A view that was never set has a null pointer. Passing "" instead gives an empty QString
    // rather than a null one.
    return QString::fromUtf8(text.data() ? text.data() : "", static_cast<qsizetype>(text.size()));
}

QString BetIdOf(const TAnswerBetId& id)
{
    switch (id.Kind) {
    case TAnswerBetId::bkInteger:
        return QString::number(id.Integer);
    case TAnswerBetId::bkString:
        // Trimmed, so " 42 " names the same bet as 42.
        return AnswerText(id.Text).trimmed();
    default:
        return {};
    }
}

// BetIdOf's text in UTF-8, as a hash key: most ids are plain digits and are
// taken as they stand, without a QString between.
std::string BetIdKey(const TAnswerBetId& id)
{
    // Must give exactly the text of BetIdOf, because the keys are compared with the BetId of
    // cached bets. Change the two together.
    if (id.Kind == TAnswerBetId::bkInteger)
        return std::to_string(id.Integer);
    if (id.Kind != TAnswerBetId::bkString)
        return {};
    // Spaces, control characters and bytes outside ASCII fail the test whether char is signed or
    // not. " 42" therefore takes the long way and is trimmed to "42".
    const bool plain = std::all_of(id.Text.begin(), id.Text.end(), [](char c) { return c > ' ' && c < 0x7f; });
    return plain ? std::string(id.Text) : BetIdOf(id).toStdString();
}

// Local times of the answer's UTC texts. Converting each through the zone
// costs microseconds and an answer may hold tens of thousands: the exchange's
// form "yyyy-mm-ddThh:mm:ss.zzzZ" is read here and moved by its hour's offset,
// which the general conversion gives for both ends of the hour once; an hour
// whose ends differ (the clocks change in it), or that the whole milliseconds
// do not reproduce, and every other text go the general way.
class TAnswerLocalTimes {
public:
    // Gives 0 for an empty text and for one that cannot be converted, so a bad date never stops an
    // answer from being applied.
    TDateTime LocalTime(std::string_view text)
    {
        if (text.empty())
            return 0;
        qint64 utcMs = 0;
        // Without a zone the general conversion uses today's offset in
        // fractions of a day, which whole milliseconds need not reproduce.
        if (!FZoneKnown)
            FZoneKnown = QTimeZone::systemTimeZone().isValid();
        if (*FZoneKnown && ReadUTC(text, utcMs)) {
            // Rounds down to whole hours since day 0, as ReadUTC lets no negative time through:
            // 7250000 falls in hour 2, which runs from 7200000 to 10799999.
            const qint64 hour = utcMs / MsPerHour;
            // Hours without a usable offset are stored as well, as nullopt, so the costly
            // measurement is made once per hour either way.
            auto found = FOffsets.find(hour);
            if (found == FOffsets.end())
                found = FOffsets.emplace(hour, HourOffset(hour)).first;
            // An empty offset sends the text on to the general conversion below.
            if (found->second)
                return MSecsToDateTime(utcMs + *found->second);
        }
        try {
            return ParseISODateTimeLocal(AnswerText(text));
        } catch (const Exception&) {
            return 0;
        }
    }

private:
    static constexpr qint64 MsPerHour = 3600000;

    // The caller answers for the range: ReadUTC has checked the length before it calls. A
    // character that is no digit gives -1, which no real value can be.
    static int Digits(std::string_view text, std::size_t from, std::size_t count)
    {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    }

    // Milliseconds since our dates' day 0 of a text of the exchange's form,
    // years 1900 to 9998; false for anything else.
    static bool ReadUTC(std::string_view text, qint64& utcMs)
    {
        // The length is tested first; the fixed positions after it, and those that Digits reads,
        // are then inside the text.
        if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
            || text[16] != ':' || text[19] != '.' || text[23] != 'Z')
            return false;
        const int year = Digits(text, 0, 4);
        const int month = Digits(text, 5, 2);
        const int day = Digits(text, 8, 2);
        const int hour = Digits(text, 11, 2);
        const int minute = Digits(text, 14, 2);
        const int second = Digits(text, 17, 2);
        const int milliSecond = Digits(text, 20, 3);
        TDateTime value = 0;
        // Any -1 from Digits is caught here before the parts are encoded. The last test keeps the
        // result at or above zero, on which the division into hours in LocalTime relies.
        if (year < 1900 || year > 9998 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0
            || milliSecond < 0 || !TryEncodeDateTime(year, month, day, hour, minute, second, milliSecond, value)
            || value < 0)
            return false;
        utcMs = DateTimeToMSecs(value);
        return true;
    }

    // The offset in milliseconds of local time during the hour, when the
    // general conversion gives the same at both its ends.
    static std::optional<qint64> HourOffset(qint64 hour)
    {
        const qint64 first = hour * MsPerHour;
        // The last millisecond that still belongs to the hour; one more would measure the next
        // hour.
        const qint64 last = first + MsPerHour - 1;
        const TDateTime firstLocal = UTCToLocalTime(MSecsToDateTime(first));
        const TDateTime lastLocal = UTCToLocalTime(MSecsToDateTime(last));
        // An end that does not convert to a time after day 0 gives no offset.
        if (!(firstLocal > 0 && lastLocal > 0))
            return std::nullopt;
        // Local less UTC: a zone one hour ahead gives 3600000.
        const qint64 offset = DateTimeToMSecs(firstLocal) - first;
        // Equal offsets are not enough. Adding the offset in milliseconds must also give the very
        // TDateTime of the general conversion at both ends, or the two ways could differ in the
        // last bits of a date.
        if (DateTimeToMSecs(lastLocal) - last != offset || MSecsToDateTime(first + offset) != firstLocal
            || MSecsToDateTime(last + offset) != lastLocal)
            return std::nullopt;
        return offset;
    }

    // Unset until the first text that is not empty, then kept. ApplyAnswer makes a new object for
    // each answer, so a changed zone is noticed with the next one.
    std::optional<bool> FZoneKnown;
    // By hours since day 0; nullopt marks an hour that has to go the general way.
    std::unordered_map<qint64, std::optional<qint64>> FOffsets;
};

void ReadAnswerOrder(const TAnswerOrder& order, TBetData& bet, TAnswerLocalTimes& times)
{
    // The counterpart of ReadStreamOrder for the API's words. It may be given a bet already in the
    // cache, whose category, persistence or side then stays when the answer's word is not listed.
    // Matches and FIsValid are left to the caller.
    bet.BetId = BetIdOf(order.BetId);
    if (order.OrderType == "LIMIT")
        bet.BetCategory = bcE;
    else if (order.OrderType == "MARKET_ON_CLOSE")
        bet.BetCategory = bcMoC;
    else if (order.OrderType == "LIMIT_ON_CLOSE")
        bet.BetCategory = bcLoC;
    if (order.PersistenceType == "LAPSE")
        bet.BetPersistence = bpNone;
    else if (order.PersistenceType == "PERSIST")
        bet.BetPersistence = bpIP;
    else if (order.PersistenceType == "MARKET_ON_CLOSE")
        bet.BetPersistence = bpSP;
    if (order.Side == "BACK")
        bet.BetType = btBack;
    else if (order.Side == "LAY")
        bet.BetType = btLay;
    bet.Odds = static_cast<float>(order.Price);
    bet.Stake = static_cast<float>(order.Size);
    bet.BSPLiability = static_cast<float>(order.BspLiability);
    bet.PlacedDate = times.LocalTime(order.PlacedDate);
    bet.AvgPriceMatched = order.AvgPriceMatched;
    bet.SizeMatched = static_cast<float>(order.SizeMatched);
    bet.SizeRemaining = static_cast<float>(order.SizeRemaining);
    bet.SizeLapsed = static_cast<float>(order.SizeLapsed);
    bet.SizeCancelled = static_cast<float>(order.SizeCancelled);
    bet.SizeVoided = static_cast<float>(order.SizeVoided);
}

// Positions by bet id, built once per answer: open addressing over keys held
// by the caller, as a map of nodes would allocate for every bet of an answer
// that may hold tens of thousands.
class TBetIdIndex {
public:
    // Doubles as the mark of a free slot, so a stored position must be smaller.
    static constexpr std::uint32_t None = UINT32_MAX;

    // Room for `count` keys.
    explicit TBetIdIndex(std::size_t count)
        : FMask(std::bit_ceil(std::max<std::size_t>(16, 2 * count)) - 1)
        , FSlots(FMask + 1)
    {
    }

    // The position stored for the key; None after storing `position` for a
    // key not held yet.
    std::uint32_t FindOrAdd(std::string_view key, std::uint32_t position)
    {
        // Tries slot after slot, wrapping round at the end. The table has at least twice as many
        // slots as the promised keys, so a free one ends the loop: 20 keys get 64 slots and a mask
        // of 63. Adding far more keys than promised could fill the table and leave no end.
        for (std::size_t i = Hash(key) & FMask;; i = (i + 1) & FMask) {
            TSlot& slot = FSlots[i];
            if (slot.Position == None) {
                // Only the view is kept. The caller's strings must stay where they are, which is
                // why the id vectors are filled before their index is built.
                slot.Key = key;
                slot.Position = position;
                return None;
            }
            // The first position stored for a key stays; a repeated key does not replace it.
            if (slot.Key == key)
                return slot.Position;
        }
    }

    std::uint32_t Find(std::string_view key) const
    {
        for (std::size_t i = Hash(key) & FMask;; i = (i + 1) & FMask) {
            const TSlot& slot = FSlots[i];
            // A free slot holds None, so the same return serves for "found" and "not there".
            if (slot.Position == None || slot.Key == key)
                return slot.Position;
        }
    }

private:
    struct TSlot {
        std::string_view Key;
        std::uint32_t Position = None;
    };

    static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // Must be declared before FSlots, whose size the constructor computes from it. A power of two
    // less one, so that "&" works as the remainder.
    std::size_t FMask;
    std::vector<TSlot> FSlots;
};

// Merges one runner of an answer in three steps: refreshes or drops the LOC bets waiting for it,
// replaces the matches of each bet the answer has matches for (creating bets it does not know),
// then validates the runner. The order matters, as the index of held bets relies on the first
// step's removals being over.
void ApplyAnswerRunner(TRunnerBetData& runner, const TAnswerRunner& item, bool allBets, TAnswerLocalTimes& times)
{
    // An answer may hold thousands of bets: orders, matches and the runner's
    // bets are indexed by bet id once, so that each id costs one look-up.
    std::vector<std::string> orderIds;
    orderIds.reserve(item.Orders.size());
    for (const TAnswerOrder& order : item.Orders)
        orderIds.push_back(BetIdKey(order.BetId));
    TBetIdIndex orders(orderIds.size());
    for (std::size_t i = 0; i < orderIds.size(); ++i)
        orders.FindOrAdd(orderIds[i], static_cast<std::uint32_t>(i)); // the first order of an id
    // Points into the answer's records, which do not change while this function runs.
    const auto orderOf = [&](std::string_view betId) -> const TAnswerOrder* {
        const std::uint32_t found = orders.Find(betId);
        return found == TBetIdIndex::None ? nullptr : &item.Orders[found];
    };
    // Only an answer about all bets can show by silence that a bet is gone. In one for listed ids,
    // a missing order may just not have been asked for.
    if (allBets) {
        // Runs backwards so that erasing an entry does not shift those still to be visited.
        for (std::size_t i = runner.Bets.size(); i-- > 0;) {
            TBetData& bet = *runner.Bets[i];
            // Leaves just the LOC bets that MarkLoCBetsInvalid or a failed ValidateBet set aside.
            if (bet.BetCategory != bcLoC || bet.IsValid() == vsValid)
                continue;
            if (const TAnswerOrder* order = orderOf(bet.BetId.toStdString())) {
                ReadAnswerOrder(*order, bet, times);
                // Accepted as read. If the answer also has matches for this bet, ValidateBet below
                // decides afresh.
                bet.FIsValid = vsValid;
            } else {
                runner.Bets.erase(runner.Bets.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (!item.MatchesIsArray) {
        ValidateRunner(runner);
        return;
    }
    // The distinct ids in order of first appearance, each with its matches
    // chained in the answer's order.
    struct TMatchGroup {
        // First and Last are positions in item.Matches: the head of the chain and its end, where
        // the next match is hooked on. Count only serves to reserve room.
        std::uint32_t First = 0;
        std::uint32_t Last = 0;
        std::uint32_t Count = 0;
    };
    const std::size_t matchCount = item.Matches.size();
    std::vector<std::string> matchIds;
    matchIds.reserve(matchCount);
    for (const TAnswerMatch& match : item.Matches)
        matchIds.push_back(BetIdKey(match.BetId));
    std::vector<TMatchGroup> groups;
    // For each match the position of the next one with the same bet id; None ends the chain.
    std::vector<std::uint32_t> nextOfId(matchCount, TBetIdIndex::None);
    TBetIdIndex groupOf(matchCount);
    // For the ids A, B, A the groups become {0, 2, 2} and {1, 1, 1}, and nextOfId[0] is 2: one
    // pass, without a list for each bet.
    for (std::uint32_t i = 0; i < matchCount; ++i) {
        // A match without a bet id cannot be given to a bet.
        if (matchIds[i].empty())
            continue;
        // Offers the position the new group will have, so the push_back for a new id must come
        // before anything else is added to the groups.
        const std::uint32_t group = groupOf.FindOrAdd(matchIds[i], static_cast<std::uint32_t>(groups.size()));
        if (group == TBetIdIndex::None) {
            groups.push_back({i, i, 1});
        } else {
            nextOfId[groups[group].Last] = i;
            groups[group].Last = i;
            ++groups[group].Count;
        }
    }
    std::vector<std::string> betIds;
    betIds.reserve(runner.Bets.size());
    for (const auto& held : runner.Bets)
        betIds.push_back(held->BetId.toStdString());
    // Built after the LOC bets were erased, as positions would be wrong otherwise. Bets created
    // below need no entry, because each id has just one group.
    TBetIdIndex bets(betIds.size());
    for (std::size_t i = 0; i < betIds.size(); ++i)
        bets.FindOrAdd(betIds[i], static_cast<std::uint32_t>(i)); // the first bet of an id
    for (const TMatchGroup& group : groups) {
        const std::string& id = matchIds[group.First];
        const std::uint32_t known = bets.Find(id);
        TBetData* bet = known == TBetIdIndex::None ? nullptr : runner.Bets[known].get();
        if (!bet) {
            const TAnswerOrder* order = orderOf(id);
            // Neither the runner nor the answer's orders know this bet, so its matches have
            // nowhere to go.
            if (!order)
                continue;
            auto created = std::make_unique<TBetData>();
            ReadAnswerOrder(*order, *created, times);
            bet = created.get();
            // The bet is owned through a pointer, so "bet" stays good even when the list grows and
            // moves.
            runner.Bets.push_back(std::move(created));
        }
        // Replaced, not added to: the same answer applied twice must not double the matches.
        bet->Matches.clear();
        bet->Matches.reserve(group.Count);
        for (std::uint32_t i = group.First; i != TBetIdIndex::None; i = nextOfId[i]) {
            const TAnswerMatch& match = item.Matches[i];
            auto data = std::make_unique<TMatchData>();
            data->Price = static_cast<float>(match.Price);
            data->Size = static_cast<float>(match.Size);
            data->MatchedDate = times.LocalTime(match.MatchDate);
            data->MatchId = AnswerText(match.MatchId).trimmed();
            bet->Matches.push_back(std::move(data));
        }
        // A bet already held keeps the SizeMatched the stream gave last. If the stream has moved
        // on since the answer was made, the sums differ and the bet is asked for again.
        ValidateBet(*bet);
    }
    ValidateRunner(runner);
}

// ---- reconciliation records

struct TBetRefreshData {
    QString BetId;
};

// brAll asks for everything of the runner and leaves Bets empty; brList asks for the listed bets
// only.
enum TBetRefreshGroup { brAll, brList };

// What NextRequest wants to ask about one runner, before requests in flight are taken off.
struct TRunnerRefreshData {
    int SelectionId = 0;
    double Handicap = 0;
    TBetRefreshGroup BetGroup = brAll;
    std::vector<TBetRefreshData> Bets;
};

struct TMarketRefreshData {
    int ExchangeId = 0;
    int MarketId = 0;
    // A market left with no runners here is not asked for.
    std::vector<TRunnerRefreshData> Runners;
};

// A request description read back: kind, markets, runner, bets.
struct TDescription {
    // Tells the two forms apart: "R;1;123;456;0;A" is one runner of market 1.123,
    // "M;1.123,1.124;L;11,12" names markets and bets. A runner request fills the ids below, a
    // market request fills Markets.
    bool Runner = false;
    int ExchangeId = 0;
    int MarketId = 0;
    int SelectionId = 0;
    double Handicap = 0;
    QList<QPair<int, int>> Markets; // market requests
    // True for "A"; otherwise BetIds limits what the request covers.
    bool All = true;
    QStringList BetIds;
};

bool ReadDescription(const QString& text, TDescription& description)
{
    // Reads back what NextRequest writes, so the two must change together. A text of another form
    // gives false and is then not counted as in flight.
    const QStringList fields = text.split(QLatin1Char(';'));
    if (fields.size() < 3)
        return false;
    // Reads the end both forms share: "A", or another letter followed by the bet ids. Without ids
    // the list stays empty and the request covers nothing.
    auto tail = [&](qsizetype from) {
        if (from >= fields.size())
            return false;
        description.All = fields.at(from) == QLatin1String("A");
        if (!description.All && from + 1 < fields.size())
            description.BetIds = fields.at(from + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        return true;
    };
    if (fields.at(0) == QLatin1String("R")) {
        // Kind, exchange, market, selection, handicap and the letter make six fields; the ids
        // would be the seventh.
        if (fields.size() < 6)
            return false;
        description.Runner = true;
        description.ExchangeId = fields.at(1).toInt();
        description.MarketId = fields.at(2).toInt();
        description.SelectionId = fields.at(3).toInt();
        description.Handicap = fields.at(4).toDouble();
        return tail(5);
    }
    if (fields.at(0) == QLatin1String("M")) {
        for (const QString& id : fields.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype dot = id.indexOf(QLatin1Char('.'));
            description.Markets.append({id.left(dot).toInt(), id.mid(dot + 1).toInt()});
        }
        return tail(2);
    }
    return false;
}

void RemoveBets(TRunnerRefreshData& runner, const QStringList& betIds)
{
    // A runner that needs everything is not served by a request for some of its bets, so it stays
    // as it is.
    if (runner.BetGroup != brList)
        return;
    std::erase_if(runner.Bets, [&](const TBetRefreshData& bet) { return betIds.contains(bet.BetId); });
}

// Drops from a collected market what a request in flight already covers.
void DropInFlight(TMarketRefreshData& market, const TDescription& flight)
{
    if (flight.Runner) {
        if (market.ExchangeId != flight.ExchangeId || market.MarketId != flight.MarketId)
            return;
        // The flight's handicap has been through text with two decimals, hence the comparison with
        // a tolerance.
        auto same = [&](const TRunnerRefreshData& runner) {
            return runner.SelectionId == flight.SelectionId && CompareDouble(runner.Handicap, flight.Handicap) == 0;
        };
        // A flight for the whole runner also covers a runner that needs only some bets.
        if (flight.All)
            std::erase_if(market.Runners, same);
        else
            for (TRunnerRefreshData& runner : market.Runners)
                if (same(runner))
                    RemoveBets(runner, flight.BetIds);
    } else if (flight.Markets.contains({market.ExchangeId, market.MarketId})) {
        // A market request for all covers every runner of the market. One with a list carries the
        // ids of all its markets together, so they are tried on each runner.
        if (flight.All)
            market.Runners.clear();
        else
            for (TRunnerRefreshData& runner : market.Runners)
                RemoveBets(runner, flight.BetIds);
    }
    // The group has to be tested too: an empty list means "nothing left to ask" for brList but is
    // the normal state of brAll.
    std::erase_if(market.Runners,
                  [](const TRunnerRefreshData& runner) { return runner.BetGroup == brList && runner.Bets.empty(); });
}

QString Joined(const QStringList& items)
{
    return items.join(QLatin1Char(','));
}

QString Quoted(const QStringList& items)
{
    // Two ids 11 and 12 give "11","12", the inside of a JSON array.
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return Joined(quoted);
}

} // namespace

// ---- TPriceData

float TPriceData::GetAmount(float odds) const
{
    // FItems is kept in ascending order of the integer key, which the binary search needs. Integer
    // keys also spare the comparison of floats. A price not held has the amount 0.
    const std::int32_t key = OddsKey(odds);
    const auto found = std::lower_bound(FItems.begin(), FItems.end(), key,
                                        [](const TPriceItemInt& item, std::int32_t value) { return item.Odds < value; });
    return found != FItems.end() && found->Odds == key ? found->Amount : 0.0f;
}

void TPriceData::SetAmount(float odds, float value)
{
    // Negative amounts and prices below 1 are ignored, and the ladder stays as it was.
    if (value < 0 || CompareDouble(odds, 1) < 0)
        return;
    const std::int32_t key = OddsKey(odds);
    const auto found = std::lower_bound(FItems.begin(), FItems.end(), key,
                                        [](const TPriceItemInt& item, std::int32_t v) { return item.Odds < v; });
    // A zero amount removes the price and is never stored. SameAs depends on this, since a stored
    // zero would make equal ladders differ in length.
    const bool zero = IsZero(value);
    if (found != FItems.end() && found->Odds == key) {
        if (zero)
            FItems.erase(found);
        else
            found->Amount = value;
    } else if (!zero) {
        // lower_bound gave the first larger key, so inserting there keeps the order.
        FItems.insert(found, TPriceItemInt{key, value});
    }
}

TPriceData::TPriceItem TPriceData::GetItem(int index) const
{
    // An index out of range gives an empty item instead of an error.
    if (index < 0 || index >= Count())
        return {};
    const TPriceItemInt& item = FItems[static_cast<std::size_t>(index)];
    // Keys are hundredths: 250 is a price of 2.5.
    return {static_cast<float>(item.Odds / 100.0), item.Amount};
}

double TPriceData::Sum() const
{
    // Added up in double, so that many float amounts lose less to rounding.
    double sum = 0;
    for (const TPriceItemInt& item : FItems)
        sum += item.Amount;
    return sum;
}

bool TPriceData::SameAs(const TPriceData& other) const
{
    // Both ladders are sorted and free of zeros, so equal ones agree entry by entry. Prices must
    // be identical, amounts equal within the tolerance.
    if (FItems.size() != other.FItems.size())
        return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Odds != other.FItems[i].Odds || CompareDouble(FItems[i].Amount, other.FItems[i].Amount) != 0)
            return false;
    return true;
}

// ---- the cache classes

void TBetData::Assign(const TBetData& source)
{
    // Copies what an order line carries and leaves Matches and FIsValid alone. A stream update
    // thus keeps the matches fetched earlier, and the caller has to run ValidateBet because
    // SizeMatched may no longer fit them.
    BetId = source.BetId;
    BetCategory = source.BetCategory;
    BetPersistence = source.BetPersistence;
    BetType = source.BetType;
    Odds = source.Odds;
    Stake = source.Stake;
    BSPLiability = source.BSPLiability;
    PlacedDate = source.PlacedDate;
    AvgPriceMatched = source.AvgPriceMatched;
    SizeMatched = source.SizeMatched;
    SizeRemaining = source.SizeRemaining;
    SizeLapsed = source.SizeLapsed;
    SizeCancelled = source.SizeCancelled;
    SizeVoided = source.SizeVoided;
}

TBetData* TRunnerBetData::FindBet(const QString& betId) const
{
    // The first bet with the id in list order, or null.
    for (const auto& bet : Bets)
        if (bet->BetId == betId)
            return bet.get();
    return nullptr;
}

TRunnerBetData* TMarketBetData::FindRunner(int selectionId, double handicap) const
{
    // Handicaps are compared with the tolerance; null when the market has no such runner.
    for (const auto& runner : Runners)
        if (runner->SelectionId == selectionId && CompareDouble(runner->Handicap, handicap) == 0)
            return runner.get();
    return nullptr;
}

void ValidateBet(TBetData& bet)
{
    // Matches of 4 and 6 fit a SizeMatched of 10; with only the 4 the bet is invalid. A bet with
    // nothing matched and no matches is valid.
    double matched = 0;
    for (const auto& match : bet.Matches)
        matched += match->Size;
    bet.FIsValid = CompareDouble(bet.SizeMatched, matched) == 0 ? vsValid : vsInvalid;
}

void ValidateRunner(TRunnerBetData& runner)
{
    // sInvalidMatches means the bets are right but some lack matches, so asking for those bets is
    // enough. sInvalidBets means the set of bets itself is in doubt and the whole runner is
    // needed; once reached, it is not lowered again.
    enum { sNone, sInvalidMatches, sInvalidBets } state = sNone;
    double backTotal = 0;
    double layTotal = 0;
    TPriceData backMatches;
    TPriceData layMatches;
    for (const auto& bet : runner.Bets) {
        // Only unknown bets are judged here, so bets marked invalid on purpose stay so.
        if (bet->IsValid() == vsUnknown)
            ValidateBet(*bet);
        (bet->BetType == btBack ? backTotal : layTotal) += bet->SizeMatched;
        // Placed after the totals: once the worst state is known, the match ladders are no longer
        // needed.
        if (state == sInvalidBets)
            continue;
        if (bet->IsValid() == vsValid) {
            TPriceData& ladder = bet->BetType == btBack ? backMatches : layMatches;
            // SetAmount replaces, so the amount so far is read first: 5 and then 3 at the same
            // price make 8.
            for (const auto& match : bet->Matches)
                ladder.SetAmount(match->Price, ladder.GetAmount(match->Price) + match->Size);
        } else {
            // For an LOC bet the order itself has to be read again, not just its matches.
            state = bet->BetCategory == bcLoC ? sInvalidBets : sInvalidMatches;
        }
    }
    // The stream's ladders must carry as much as the bets on that side. With 10 matched over the
    // back bets and 12 in MBList, a bet is missing or out of date.
    if (state != sInvalidBets
        && (CompareDouble(runner.MLList.Sum(), layTotal) != 0 || CompareDouble(runner.MBList.Sum(), backTotal) != 0))
        state = sInvalidBets;
    // Equal totals can still hide a difference: 10 at 2.0 against 10 at 2.5. So the ladders
    // rebuilt from the matches are compared price by price.
    if (state == sNone)
        runner.FIsValid =
            backMatches.SameAs(runner.MBList) && layMatches.SameAs(runner.MLList) ? rvsValid : rvsInvalidBets;
    else
        runner.FIsValid = state == sInvalidBets ? rvsInvalidBets : rvsInvalidMatches;
}

void ValidateMarket(TMarketBetData& market)
{
    // The first invalid runner settles the market. One without runners is valid.
    for (const auto& runner : market.Runners) {
        if (runner->IsValid() == rvsUnknown)
            ValidateRunner(*runner);
        if (runner->IsValid() == rvsInvalidMatches || runner->IsValid() == rvsInvalidBets) {
            market.FIsValid = vsInvalid;
            return;
        }
    }
    market.FIsValid = vsValid;
}

// ---- TStreamOrderCache

void TStreamOrderCache::Clear()
{
    // Frees the markets, so pointers from Find end here. Requests in flight stay listed; an answer
    // to one finds no market and is passed over.
    FMBDList.clear();
}

void TStreamOrderCache::BeginChanges(bool fullImage)
{
    // Must happen before the items of a full image, as ApplyChange then appends bets without
    // looking for existing ones.
    if (fullImage)
        Clear();
}

TMarketBetData* TStreamOrderCache::Find(int exchangeId, int marketId) const
{
    // Null when the market is not cached; callers must check.
    for (const auto& market : FMBDList)
        if (market->ExchangeId == exchangeId && market->MarketId == marketId)
            return market.get();
    return nullptr;
}

TMarketBetData& TStreamOrderCache::FindOrCreate(int exchangeId, int marketId)
{
    // The reference stays good while the list grows, since the list holds pointers, and ends when
    // the market is erased.
    if (TMarketBetData* found = Find(exchangeId, marketId))
        return *found;
    auto created = std::make_unique<TMarketBetData>();
    created->ExchangeId = exchangeId;
    created->MarketId = marketId;
    FMBDList.push_back(std::move(created));
    return *FMBDList.back();
}

void TStreamOrderCache::Fire(TMarketBetData& market)
{
    // Calling an empty std::function would throw, so a cache without a listener is allowed. The
    // listener gets the live market, not a copy.
    if (OnOrderChange)
        OnOrderChange(market.ExchangeId, market.MarketId, market);
}

void TStreamOrderCache::ApplyChange(const TStreamOrderChange& item, bool fullImage)
{
    int exchangeId = 0;
    int marketId = 0;
    SplitStreamMarketId(item.Id, exchangeId, marketId);
    // An image of one market replaces what was held: the old entry goes, with its status and bets,
    // and a new one is made at the end of the list. In a full image BeginChanges has emptied the
    // cache already.
    if (!fullImage && item.FullImage)
        std::erase_if(FMBDList, [&](const auto& market) {
            return market->ExchangeId == exchangeId && market->MarketId == marketId;
        });
    TMarketBetData& market = FindOrCreate(exchangeId, marketId);
    for (const TStreamOrderRunner& rc : item.Runners) {
        const auto id = static_cast<int>(rc.Id);
        // The same for one runner: its bets, with the matches fetched for them, and its ladders
        // start afresh.
        if (!fullImage && rc.FullImage)
            std::erase_if(market.Runners, [&](const auto& runner) {
                return runner->SelectionId == id && CompareDouble(runner->Handicap, rc.Hc) == 0;
            });
        TRunnerBetData* runner = market.FindRunner(id, rc.Hc);
        if (!runner) {
            auto created = std::make_unique<TRunnerBetData>();
            created->SelectionId = id;
            created->Handicap = rc.Hc;
            runner = created.get();
            market.Runners.push_back(std::move(created));
        }
        bool loc = false;
        // The runner's bets by id, and those a delta finishes, removed
        // together after the item: a line may hold thousands of orders.
        QHash<QString, TBetData*> betsById;
        std::unordered_set<const TBetData*> finishedBets;
        // insert overwrites, so going backwards leaves the first bet of a repeated id in the map,
        // the one FindBet would give.
        if (!fullImage && rc.Orders.size() > 0)
            for (auto it = runner->Bets.rbegin(); it != runner->Bets.rend(); ++it)
                betsById.insert((*it)->BetId, it->get());
        for (const TStreamOrder& order : rc.Orders) {
            const bool onClose = order.Ot == "LOC" || order.Ot == "MOC";
            if (fullImage) {
                // An on-close order with Ld set is over, as in the delta branch below, and is not
                // taken in.
                if (onClose && order.Ld != 0)
                    continue;
                auto bet = std::make_unique<TBetData>();
                ReadStreamOrder(order, *bet);
                // A new bet has no matches yet, so one with anything matched is invalid from the
                // start. That is what leads NextRequest to fetch its matches.
                ValidateBet(*bet);
                loc = loc || bet->BetCategory == bcLoC;
                runner->Bets.push_back(std::move(bet));
                continue;
            }
            // Read into a separate bet first: the id text is needed for the look-up, and a line
            // refused for its date leaves the held bet untouched.
            TBetData read;
            ReadStreamOrder(order, read);
            TBetData* bet = betsById.value(read.BetId, nullptr);
            if (!bet) {
                runner->Bets.push_back(std::make_unique<TBetData>());
                bet = runner->Bets.back().get();
                // Entered at once, so that a later order of the same id in this item updates this
                // bet rather than adding another.
                betsById.insert(read.BetId, bet);
            }
            bet->Assign(read);
            ValidateBet(*bet);
            // A limit bet is over when nothing remains and nothing was matched. One with 4 of 10
            // matched and the rest cancelled stays, because its 4 are part of the ladders.
            // On-close bets are over once Ld is set.
            const bool finished = bet->BetCategory == bcE
                                      ? IsZero(bet->SizeRemaining) && IsZero(bet->SizeMatched)
                                      : order.Ld > 0;
            if (finished) {
                // Out of the map, so that the same id coming again makes a new bet. The old one is
                // still allocated until the loop ends, so its address cannot be reused and
                // confused with the new one.
                betsById.remove(read.BetId);
                finishedBets.insert(bet);
            }
            loc = loc || order.Ot == "LOC";
        }
        if (!finishedBets.empty())
            std::erase_if(runner->Bets, [&](const auto& held) { return finishedBets.contains(held.get()); });
        // One LOC order in the item puts all of the runner's LOC bets in doubt. Has to come before
        // ValidateRunner, which passes the mark on to the runner.
        if (loc)
            MarkLoCBetsInvalid(*runner);
        // Before the validation, which compares the bets with these ladders.
        ApplyMatchedLadders(*runner, rc);
        ValidateRunner(*runner);
        // A runner that reconciles starts again with the shortest pause the next time it does not.
        if (runner->IsValid() == rvsValid)
            runner->RetryPauseMs = runner->RetryAtMs = 0;
    }
    // Fired once for the item, after all its runners, and whether or not the market is valid.
    ValidateMarket(market);
    Fire(market);
}

bool TStreamOrderCache::NextRequest(TOrderRefreshRequest& request)
{
    // 1. The invalid markets in cache order, less what is in flight and the
    // runners still paused; at most twenty of those left count.
    std::vector<TDescription> inFlight;
    // as_const keeps the loop from detaching a shared Qt list, which would copy it.
    for (const QString& text : std::as_const(FBFAPIReqList)) {
        TDescription flight;
        if (ReadDescription(text, flight))
            inFlight.push_back(std::move(flight));
    }
    // Read once, so that all runners are judged against the same moment.
    const qint64 now = Clock().MonotonicMs();
    std::vector<TMarketRefreshData> collected;
    for (const auto& market : FMBDList) {
        // Only markets with something left to ask are counted. The others wait for a later call,
        // when these are in flight.
        if (static_cast<int>(collected.size()) >= MaxMarketsPerRequest)
            break;
        // Set by ApplyAnswer from the answer's status; a closed market is not asked for again.
        if (market->MarketStatus == QLatin1String("CLOSED"))
            continue;
        if (market->IsValid() == vsUnknown)
            ValidateMarket(*market);
        if (market->IsValid() != vsInvalid)
            continue;
        TMarketRefreshData refresh{market->ExchangeId, market->MarketId, {}};
        for (const auto& runner : market->Runners) {
            // Still waiting after an answer that did not reconcile.
            if (runner->RetryAtMs > now)
                continue;
            if (runner->IsValid() == rvsInvalidBets) {
                refresh.Runners.push_back({runner->SelectionId, runner->Handicap, brAll, {}});
            } else if (runner->IsValid() == rvsInvalidMatches) {
                // The bets are right here, so only those whose matches do not add up are named.
                TRunnerRefreshData item{runner->SelectionId, runner->Handicap, brList, {}};
                for (const auto& bet : runner->Bets)
                    if (bet->IsValid() == vsInvalid)
                        item.Bets.push_back({bet->BetId});
                refresh.Runners.push_back(std::move(item));
            }
        }
        // 2. Less what is in flight.
        for (const TDescription& flight : inFlight)
            DropInFlight(refresh, flight);
        // A market whose runners are all in flight or paused takes none of the places.
        if (!refresh.Runners.empty())
            collected.push_back(std::move(refresh));
    }
    // The caller's request is left unchanged in this case.
    if (collected.empty())
        return false;

    // 3. One request for what remains.
    request = TOrderRefreshRequest();
    // A single runner gets the narrower runner request; two runners, even of one market, already
    // make a market request.
    if (collected.size() == 1 && collected.front().Runners.size() == 1) {
        const TMarketRefreshData& market = collected.front();
        const TRunnerRefreshData& runner = market.Runners.front();
        QStringList betIds;
        for (const TBetRefreshData& bet : runner.Bets)
            betIds.append(bet.BetId);
        QStringList fields = {QStringLiteral("R"), QString::number(market.ExchangeId),
                              QString::number(market.MarketId), QString::number(runner.SelectionId),
                              HandicapText(runner.Handicap)};
        QString params = QStringLiteral("{\"marketId\":\"%1.%2\", \"selectionId\":%3, \"handicap\":%4, "
                                        "\"orderProjection\":\"ALL\", \"matchProjection\":\"NO_ROLLUP\"")
                             .arg(market.ExchangeId)
                             .arg(market.MarketId)
                             .arg(runner.SelectionId)
                             .arg(HandicapText(runner.Handicap));
        if (runner.BetGroup == brList) {
            // The ids go into the description as well as the parameters, so that a later call can
            // see which bets this request covers.
            fields << QStringLiteral("L") << Joined(betIds);
            params += QStringLiteral(", \"betIds\":[%1]").arg(Quoted(betIds));
        } else {
            fields << QStringLiteral("A");
        }
        // Has to come back to ApplyAnswer unchanged: it identifies the request in flight and tells
        // whether all bets were asked for.
        request.Description = fields.join(QLatin1Char(';'));
        request.RunnerRequest = true;
        request.ExchangeId = market.ExchangeId;
        request.Params = params + QLatin1Char('}');
    } else {
        QStringList marketIds;
        QStringList betIds;
        bool all = false;
        for (const TMarketRefreshData& market : collected) {
            marketIds.append(QString::number(market.ExchangeId) + QLatin1Char('.') + QString::number(market.MarketId));
            for (const TRunnerRefreshData& runner : market.Runners) {
                // One runner that needs everything makes the whole request one for all bets, since
                // a list of ids would cut off the bets of that runner which nobody can name yet.
                all = all || runner.BetGroup == brAll;
                for (const TBetRefreshData& bet : runner.Bets)
                    betIds.append(bet.BetId);
            }
        }
        QStringList fields = {QStringLiteral("M"), Joined(marketIds)};
        QString params = QStringLiteral("{\"marketIds\":[%1], \"orderProjection\":\"ALL\", "
                                        "\"matchProjection\":\"NO_ROLLUP\", \"includeOverallPosition\":true")
                             .arg(Quoted(marketIds));
        // With "A" the collected ids are dropped, as the answer will include those bets anyway.
        if (all || betIds.isEmpty()) {
            fields << QStringLiteral("A");
        } else {
            fields << QStringLiteral("L") << Joined(betIds);
            params += QStringLiteral(", \"betIds\":[%1]").arg(Quoted(betIds));
        }
        request.Description = fields.join(QLatin1Char(';'));
        request.RunnerRequest = false;
        request.ExchangeId = 1;
        request.Params = params + QLatin1Char('}');
    }
    // Counts as in flight until ApplyAnswer gets the description. A request that fails must be
    // reported there too, with an empty answer, or its runners are not asked for again.
    FBFAPIReqList.append(request.Description);
    return true;
}

void TStreamOrderCache::ApplyAnswer(const std::string& answer, const QString& description)
{
    // Before any return, so that an empty or unreadable answer also frees its runners for a new
    // request.
    FBFAPIReqList.removeOne(description);
    if (answer.empty())
        return;
    // Declared here to outlive the loops below, whose records point into it.
    TParsedAnswer parsed;
    if (!parsed.Parse(answer))
        return;
    // True for "R;1;123;456;0;A", false for "R;1;123;456;0;L;11,12".
    const bool allBets = description.contains(QLatin1String(";A"));
    // Shared by the whole answer, so hours that many bets have in common are measured once.
    TAnswerLocalTimes times;
    for (const TAnswerBook& book : parsed.Books) {
        const std::string_view id = book.MarketId;
        const std::size_t dot = id.find('.');
        // An id without a dot cannot be split into exchange and market.
        if (dot == std::string_view::npos)
            continue;
        bool okExchange = false;
        bool okMarket = false;
        const int exchangeId = AnswerText(id.substr(0, dot)).toInt(&okExchange);
        const int marketId = AnswerText(id.substr(dot + 1)).toInt(&okMarket);
        // A market dropped since the request was made is not created again by a late answer.
        TMarketBetData* market = okExchange && okMarket ? Find(exchangeId, marketId) : nullptr;
        if (!market)
            continue;
        market->MarketStatus = AnswerText(book.Status);
        for (const TAnswerRunner& item : book.Runners) {
            const double selectionId = item.SelectionId;
            // Written as a negated range so that NaN fails as well. Casting a value that int
            // cannot hold would be undefined.
            if (!(selectionId >= INT32_MIN && selectionId <= INT32_MAX))
                continue;
            TRunnerBetData* runner = market->FindRunner(static_cast<int>(selectionId), item.Handicap);
            if (!runner)
                continue;
            ApplyAnswerRunner(*runner, item, allBets, times);
            // What the exchange gave does not reconcile: asking again at
            // once would bring the same, so wait, longer each time.
            if (runner->IsValid() == rvsValid) {
                runner->RetryPauseMs = 0;
                runner->RetryAtMs = 0;
            } else {
                // With F as the first pause the waits are F, 2F, 4F and so on, up to
                // MaxRetryPauseMs.
                runner->RetryPauseMs = runner->RetryPauseMs == 0
                    ? FirstRetryPauseMs
                    : std::min(2 * runner->RetryPauseMs, MaxRetryPauseMs);
                // On the monotonic clock, as in NextRequest, so changing the system time neither
                // shortens nor stretches the pause.
                runner->RetryAtMs = Clock().MonotonicMs() + runner->RetryPauseMs;
            }
        }
        // The runners are settled by now; their results decide whether NextRequest looks at this
        // market again.
        ValidateMarket(*market);
        Fire(*market);
    }
}
