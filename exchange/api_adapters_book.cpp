/*
 * Turns market-book and catalogue answers of the exchange into text records in one pass, without
 * building a JSON tree of the whole answer. Each public adapter makes a builder on its stack and
 * hands it, as a plain context pointer, to a reader with a visitor function; the visitor formats
 * its market at once into the builder. The adapter copies the builder's texts to the caller only
 * when the reader returns true, so a broken answer leaves no half-written result there. Scalars
 * keep the text of the JSON and are converted by the helpers here at the moment a field is
 * written. Scratch lists, date texts and word texts are kept per thread, so conversions on several
 * threads share only the choice of reader.
 */
#include <exchange/api_adapters.h>

#include <exchange/api_book_read.h>
#include <exchange/api_json.h>
#include <exchange/bf_api_exception.h>
#include <model/date_utils.h>
#include <model/exception.h>
#include <model/market_records.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/trading_words.h>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// The market-book and orders adapters over the answer read once
// (api_book_read.h). Every record is written as UTF-8 into one buffer per
// text, each text turned into a QString once; the values follow the rules of
// api_json.h exactly, so the texts are those the tree-reading adapters wrote.

// ---- the reader's kernels ----

namespace {

using TKernel = bool (*)(const char*, std::size_t, std::size_t, TMarketVisitor, void*);
using TCatalogueKernel = bool (*)(const char*, std::size_t, std::size_t, TCatalogueVisitor, void*);

// One build of both readers, for the market book and for the catalogue, under one name. The name
// is what RunsHere looks up in simdjson's list of implementations, so it must be spelled as
// simdjson spells it.
struct TKernelChoice {
    TKernel Read;
    TCatalogueKernel ReadCatalogue;
    const char* Name;
};

// Best first.
const TKernelChoice Kernels[] = {
    {BookKernelIcelake::ReadMarketBook, BookKernelIcelake::ReadMarketCatalogue, "icelake"},
    {BookKernelHaswell::ReadMarketBook, BookKernelHaswell::ReadMarketCatalogue, "haswell"},
    {BookKernelWestmere::ReadMarketBook, BookKernelWestmere::ReadMarketCatalogue, "westmere"},
    {BookKernelFallback::ReadMarketBook, BookKernelFallback::ReadMarketCatalogue, "fallback"},
};

// A name that simdjson was not built with gives a null pointer, which counts as not running here.
bool RunsHere(const char* name)
{
    const simdjson::implementation* implementation = simdjson::get_available_implementations()[name];
    return implementation && implementation->supported_by_runtime_system();
}

// Walks the table from the top and takes the first entry the processor supports, so the order of
// the table decides which one wins.
TKernelChoice ChooseKernel()
{
    // simdjson's own CPU check decides; a kernel runs only where its
    // instructions exist.
    for (const TKernelChoice& kernel : Kernels)
        if (RunsHere(kernel.Name))
            return kernel;
    // Reached only when no entry passed the check. The last entry then serves, so it has to stay
    // the one with the lowest demands on the processor.
    return Kernels[std::size(Kernels) - 1];
}

// Null means the automatic choice. Otherwise it points into the constant table above, which lives
// as long as the program, so readers of the pointer need no lock and nobody frees it.
std::atomic<const TKernelChoice*> ChosenKernel{nullptr};

// Gives the reader set in force: the one picked by name if there is one, else the automatic
// choice.
const TKernelChoice& Kernel()
{
    // Initialised on the first call only, and safely when several threads arrive together, so the
    // processor is checked once per process.
    static const TKernelChoice choice = ChooseKernel();
    // Loaded once into a local, so the test and the use see the same pointer even if another
    // thread changes the choice in between.
    const TKernelChoice* chosen = ChosenKernel.load(std::memory_order_acquire);
    return chosen ? *chosen : choice;
}

} // namespace

namespace {

// Runs `read` (a kernel's reader) over the answer. The parser reads a little
// past the text: answers whose buffer has the room are read in place, others
// from a padded copy kept per thread.
template <typename TRead, typename TVisit>
bool ReadAnswer(const QByteArray& answer, TRead read, TVisit visit, void* context)
{
    const auto size = static_cast<std::size_t>(answer.size());
    // The bytes after the text count as readable only if the array's own capacity covers them.
    // With a size of 1000, the capacity must be at least 1000 plus the padding; one byte less
    // sends the answer through the copy below.
    if (static_cast<std::size_t>(answer.capacity()) >= size + simdjson::SIMDJSON_PADDING && !answer.isNull())
        return read(answer.constData(), size, static_cast<std::size_t>(answer.capacity()), visit, context);
    // Grows to the largest answer seen on this thread and is not shrunk. The text must stay
    // unchanged while a read runs, so a visitor must not start another read of the same kind on
    // its own thread: that could overwrite this buffer.
    thread_local std::vector<char> padded;
    if (padded.size() < size + simdjson::SIMDJSON_PADDING)
        padded.resize(size + simdjson::SIMDJSON_PADDING);
    if (size > 0)
        std::memcpy(padded.data(), answer.constData(), size);
    // The reader gets the length of the text and, apart from it, the room in the buffer. Passing
    // the text's length for both would hide the padding from it.
    return read(padded.data(), size, padded.size(), visit, context);
}

} // namespace

// Runs the visitor over the markets of the answer. The visitor may already have been called when
// this returns false, so callers have to drop what it collected.
bool ReadMarketBookAnswer(const QByteArray& answer, TMarketVisitor visit, void* context)
{
    return ReadAnswer(answer, Kernel().Read, visit, context);
}

bool ReadMarketCatalogueAnswer(const QByteArray& answer, TCatalogueVisitor visit, void* context)
{
    return ReadAnswer(answer, Kernel().ReadCatalogue, visit, context);
}

const char* MarketBookReaderKernel()
{
    return Kernel().Name;
}

// Overrides the automatic choice for the whole process, for catalogue reads as well as book reads.
// Null or an empty name returns to the automatic choice. A name that is not in the table, or that
// this processor cannot run, returns false and leaves the choice in force as it was. Names are
// compared with letter case.
bool UseMarketBookReaderKernel(const char* name)
{
    if (!name || !*name) {
        ChosenKernel.store(nullptr, std::memory_order_release);
        return true;
    }
    for (const TKernelChoice& kernel : Kernels)
        if (std::strcmp(kernel.Name, name) == 0 && RunsHere(name)) {
            // The release store pairs with the acquire load in Kernel(). A read that already
            // fetched its function goes on with the old one.
            ChosenKernel.store(&kernel, std::memory_order_release);
            return true;
        }
    return false;
}

// Converts a number the exchange sent as a string; a text that does not convert gives 0 and does
// not raise.
double JsonStringNumber(std::string_view text)
{
    return LocaleStrToFloatDef(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), 0);
}

namespace {

// ---- values, as api_json.h reads them ----

QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A number's text as the tree reader writes it back.
std::string NumberTokenText(std::string_view token)
{
    // Parsing and dumping again normalises the spelling, so "1.50" becomes "1.5" and "1e2" becomes
    // "100.0". The last argument turns parse exceptions off.
    return nlohmann::json::parse(token.begin(), token.end(), nullptr, false).dump();
}

// JsonText: a string as it is, a number or flag as its JSON text, "" else.
// Texts other than strings are kept in `storage`.
std::string_view ScalarText(const TJsonScalar& value, std::string& storage)
{
    // The result is a view. For a number it points into `storage`, which must therefore outlive it
    // and must not be reused meanwhile; for a string it points to wherever the scalar's text lies.
    switch (value.Kind) {
    case TJsonScalar::jkString:
        return value.Text;
    case TJsonScalar::jkNumber:
        storage = NumberTokenText(value.Text);
        return storage;
    case TJsonScalar::jkBool:
        return value.Flag ? std::string_view("true") : std::string_view("false");
    // A missing member, a null, an object and a list all read as an empty text.
    default:
        return {};
    }
}

QString ScalarQText(const TJsonScalar& value)
{
    // A local buffer is enough here, because the QString takes its own copy before the buffer goes
    // away.
    std::string storage;
    return ToQString(ScalarText(value, storage));
}

// Accepts an optional minus and 1 to 18 digits, nothing else: "-", "+5", "1.0" and "1e3" all fail.
// Any 18-digit number fits a qint64, whose largest value has 19 digits, so callers can convert
// without checking for overflow.
bool IsPlainInteger(std::string_view token)
{
    std::size_t i = !token.empty() && token[0] == '-' ? 1 : 0;
    if (token.size() <= i || token.size() - i > 18)
        return false;
    for (; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9')
            return false;
    return true;
}

// JsonId.
qint64 ScalarId(const TJsonScalar& value)
{
    // Takes short plain integers directly and leaves each other spelling to the shared conversion
    // routines, so the fast path changes the speed and not the result. Missing and null give 0.
    switch (value.Kind) {
    case TJsonScalar::jkMissing:
    case TJsonScalar::jkNull:
        return 0;
    case TJsonScalar::jkNumber:
        if (IsPlainInteger(value.Text)) {
            qint64 id = 0;
            std::from_chars(value.Text.data(), value.Text.data() + value.Text.size(), id);
            return id;
        }
        // Reached by numbers with a fraction, an exponent or more than 18 digits. JsonId decides
        // whether they are acceptable ids.
        return JsonId(nlohmann::json::parse(value.Text.begin(), value.Text.end(), nullptr, false));
    case TJsonScalar::jkString: {
        // The first character may be looked at because IsPlainInteger has already refused an empty
        // text. Strings with a minus sign take the slower way below.
        if (IsPlainInteger(value.Text) && value.Text[0] != '-' && value.Text.size() <= 18) {
            qint64 id = 0;
            std::from_chars(value.Text.data(), value.Text.data() + value.Text.size(), id);
            return id;
        }
        const QString text = ToQString(value.Text);
        // A string of blanks counts as no id and gives 0, as a missing member does; other text has
        // to convert or it raises.
        if (text.trimmed().isEmpty())
            return 0;
        return RecordStrToInt64(text);
    }
    case TJsonScalar::jkBool:
        return JsonId(nlohmann::json(value.Flag));
    default:
        // An object or a list as an id: the same failure the tree reader raises.
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QStringLiteral("<structure>")));
    }
}

// For ids and counts that the records keep as int. `what` names the field to JsonInt32; call
// ScalarId directly where 64 bits are needed, as for the market version.
int ScalarInt32(const TJsonScalar& value, const char* what)
{
    return JsonInt32(ScalarId(value), what);
}

// JsonFlagAt.
bool ScalarFlag(const TJsonScalar& value)
{
    // A number is true unless it is 0. A string is true when it says "true" in any letter case or
    // is an integer other than 0, so " True " and "1" are true while "0" and "yes" are false. A
    // missing member is false.
    switch (value.Kind) {
    case TJsonScalar::jkBool:
        return value.Flag;
    case TJsonScalar::jkNumber:
        return value.Number != 0;
    case TJsonScalar::jkString: {
        const QString text = ToQString(value.Text).trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return RecordStrToInt64Def(text, 0) != 0;
    }
    default:
        return false;
    }
}

bool IsAsciiBlank(char c)
{
    // The range from tab to carriage return covers the codes 9 to 13, thus also line feed,
    // vertical tab and form feed. These and the space are the ASCII characters QString::trimmed
    // removes.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Texts trimmed as QString::trimmed trims them. Texts that only a Unicode
// blank could end are trimmed through a QString, kept in an arena that lives
// as long as the answer's texts are written.
class TTrimmer {
public:
    // Gives a view, normally a part of the given text with no copy made. The view is valid only
    // while both the text behind it and this trimmer live.
    std::string_view Trimmed(std::string_view text)
    {
        if (text.empty())
            return text;
        const auto first = static_cast<unsigned char>(text.front());
        const auto last = static_cast<unsigned char>(text.back());
        // A byte of 0x80 or more at either end belongs to a multi-byte character, which may be a
        // blank such as the no-break space. Only Qt's rules can tell, so the text makes a detour
        // through a QString and the result is kept in the arena.
        if (first >= 0x80 || last >= 0x80)
            return FArena.emplace_back(ToQString(text).trimmed().toStdString());
        while (!text.empty() && IsAsciiBlank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && IsAsciiBlank(text.back()))
            text.remove_suffix(1);
        // Removing ASCII blanks can bring a non-ASCII character to an end, as in a space followed
        // by a no-break space. The repeated call then takes the QString branch at once, so the
        // recursion goes one level deep.
        if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80
                              || static_cast<unsigned char>(text.back()) >= 0x80))
            return Trimmed(text);
        return text;
    }
    // Like ScalarText, but the view needs no buffer from the caller: a text that had to be built
    // is moved into the arena.
    std::string_view TextOf(const TJsonScalar& value)
    {
        if (value.Kind == TJsonScalar::jkString)
            return value.Text;
        std::string storage;
        const std::string_view text = ScalarText(value, storage);
        // Equal addresses mean the text was built in the local buffer. It must move to the arena
        // before the function returns, and the view is made from the moved string because moving a
        // short string changes its address.
        return text.data() == storage.data() ? std::string_view(FArena.emplace_back(std::move(storage))) : text;
    }
    std::string_view TrimmedTextOf(const TJsonScalar& value) { return Trimmed(TextOf(value)); }
    void Clear() { FArena.clear(); }

private:
    // A deque does not move its elements when it grows at the end. In a vector, growth would move
    // short strings, whose characters lie inside the string object, and break the views already
    // handed out.
    std::deque<std::string> FArena;
};

// Dates of the answer: its text to the local time and the record text the
// bet-line and header writers give it. The same few dates come back on every
// poll, so each thread keeps what it worked out, until the time zone changes.
struct TDateEntry {
    // The local time serves comparisons with the "matched since" date; the record text goes into
    // the lines as it stands.
    TDateTime Local = 0;
    std::string Record;
};

class TDateCache {
public:
    // Looks the date text up exactly as the answer spells it and converts it only on a miss. Texts
    // that are empty or no date are kept too, with whatever the parser gave for them.
    const TDateEntry& Of(std::string_view text)
    {
        const char* zone = std::getenv("TZ");
        // An unset TZ must differ from one set to an empty text, so it gets a marker character of
        // its own.
        const std::string_view zoneText = zone ? std::string_view(zone) : std::string_view("\x01");
        // The stored local times were worked out under the old zone, so all of them go when the
        // zone changes.
        if (zoneText != FZone) {
            FEntries.clear();
            FZone = zoneText;
        }
        auto found = FEntries.find(text);
        if (found != FEntries.end())
            return found->second;
        // Answers of many markets bring many dates: keep the cache small.
        if (FEntries.size() >= 4096)
            FEntries.clear();
        TDateEntry entry;
        entry.Local = ParseRecordDateTimeDef(ToQString(text));
        // Made from the parsed local time and not from the exchange's text, so the two members
        // always describe the same moment.
        entry.Record = FormatRecordDateTime(entry.Local).toStdString();
        return FEntries.emplace(std::string(text), std::move(entry)).first->second;
    }

private:
    struct THash {
        using is_transparent = void;
        // Stored strings and looked-up views go through this one hash. Together with the
        // transparent mark and std::equal_to<> it lets find() take a view, so a hit allocates no
        // string.
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::string FZone;
    std::unordered_map<std::string, TDateEntry, THash, std::equal_to<>> FEntries;
};

// One cache per thread, so lookups need no lock. A missing date is looked up as the empty text.
const TDateEntry& DateOf(const TJsonScalar& value)
{
    thread_local TDateCache cache;
    std::string storage;
    return cache.Of(ScalarText(value, storage));
}

// ---- writing records ----

void AppendInt(std::string& text, qint64 value)
{
    // The longest qint64 text is 20 characters, the minus sign included, so the conversion cannot
    // run out of room.
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void AppendNumber(std::string& text, double value)
{
    char digits[DecimalTextMax];
    text.append(digits, WriteDecimal2(value, digits));
}

void AppendFlag(std::string& text, bool value)
{
    text.push_back(value ? '1' : '0');
}

// EscapeRecordText on UTF-8: the escaped characters are all ASCII.
void AppendFreeText(std::string& text, std::string_view value)
{
    // The percent sign must be escaped as well, or the reader could not tell a written code from
    // text that only looks like one: "5%3B" is written "5%253B", while "A;B" becomes "A%3BB".
    for (const char c : value) {
        const char* code = nullptr;
        switch (c) {
        case '%': code = "%25"; break;
        case ';': code = "%3B"; break;
        case '|': code = "%7C"; break;
        case '~': code = "%7E"; break;
        case ',': code = "%2C"; break;
        case '\'': code = "%27"; break;
        case '\r': code = "%0D"; break;
        case '\n': code = "%0A"; break;
        default: break;
        }
        if (code)
            text.append(code, 3);
        else
            text.push_back(c);
    }
}

// One text of records, CR LF between them.
class TRecordText {
public:
    // Puts the separator before each record except the first, so the text has no line end at its
    // tail and stays empty without records. The returned string is the whole text so far; finish
    // one record before asking for the next.
    std::string& NewRecord()
    {
        if (FCount++ > 0)
            FText.append("\r\n", 2);
        return FText;
    }
    QString Result() const { return QString::fromUtf8(FText.data(), static_cast<qsizetype>(FText.size())); }

private:
    std::string FText;
    qsizetype FCount = 0;
};

// Fills the slot on first use and returns it from then on. The caller must keep one slot for each
// word, since the slot is not compared with the word again.
const std::string& WordText(const QString& word, std::string& cache)
{
    if (cache.empty())
        cache = word.toStdString();
    return cache;
}

// Slot 1 is for lay and slot 0 for the other side. A further enum value would share slot 0 and get
// the wrong word, so it needs a slot of its own; the same holds for the two functions below.
const std::string& SideText(TBidType side)
{
    thread_local std::string words[2];
    return WordText(BidTypeWord(side), words[side == btLay ? 1 : 0]);
}

const std::string& PersistenceText(TBetPersistence persistence)
{
    thread_local std::string words[3];
    return WordText(BetPersistenceWord(persistence), words[persistence == bpIP ? 1 : persistence == bpSP ? 2 : 0]);
}

const std::string& CategoryText(TBetCategory category)
{
    thread_local std::string words[3];
    return WordText(BetCategoryWord(category), words[category == bcMoC ? 1 : category == bcLoC ? 2 : 0]);
}

// The exchange's words as the adapters read them (letter case and blanks
// ignored); the plain spelling is taken without a detour.
TBetCategory CategoryOf(std::string_view word)
{
    // Comparing the view directly avoids a QString for the usual spelling. Others, such as " limit
    // ", go to the tolerant reader, which raises for a word it does not know; the exception then
    // leaves the whole conversion.
    if (word == "LIMIT")
        return bcE;
    if (word == "MARKET_ON_CLOSE")
        return bcMoC;
    if (word == "LIMIT_ON_CLOSE")
        return bcLoC;
    return OrderTypeToCategory(ToQString(word));
}

TBetPersistence PersistenceOf(std::string_view word)
{
    if (word == "LAPSE")
        return bpNone;
    if (word == "PERSIST")
        return bpIP;
    if (word == "MARKET_ON_CLOSE")
        return bpSP;
    return PersistenceTypeToPersistence(ToQString(word));
}

TBidType SideOf(std::string_view word)
{
    if (word == "BACK")
        return btBack;
    if (word == "LAY")
        return btLay;
    return SideToBidType(ToQString(word));
}

// ---- orders of a runner ----

struct TBetTextsBuilder {
    TRecordText Voided;
    TRecordText Unmatched;
    TRecordText Matched;
};

// A match with its ids trimmed and its numbers converted. The ids are views and not copies, so the
// answer's texts and the trimmer have to outlive it.
struct TPreparedMatch {
    std::string_view BetId;
    std::string_view MatchId;
    double Size = 0;
    double Price = 0;
    const TDateEntry* Date = nullptr;
};

// What stays the same in all lines of one order. Price, size, matched date and match id differ
// from line to line and are passed separately.
struct TBetLineParts {
    std::string_view BetId;
    qint64 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    TBetPersistence Persistence = bpNone;
    TBetCategory Category = bcE;
    const TDateEntry* Placed = nullptr;
    double BSPLiability = 0;
};

// Sizes closer than this count as equal. It is a tenth of a cent, enough to absorb floating-point
// noise without hiding a real difference of 0.01.
constexpr double Tolerance = 0.001;

// Writes twelve fields, each closed by ";", the last one too. The position alone tells a reader
// what a field is, so the order here is part of the record format. An unmatched bet passes an
// empty match id.
void AppendBetLine(TRecordText& text, const TBetLineParts& bet, double price, double size,
                   std::string_view matchedDate, std::string_view matchId)
{
    std::string& line = text.NewRecord();
    line.append(bet.BetId);
    line.push_back(';');
    AppendInt(line, bet.SelectionId);
    line.push_back(';');
    AppendNumber(line, price);
    line.push_back(';');
    AppendNumber(line, size);
    line.push_back(';');
    line.append(SideText(bet.Side));
    line.push_back(';');
    AppendNumber(line, bet.Handicap);
    line.push_back(';');
    line.append(bet.Placed->Record);
    line.push_back(';');
    line.append(matchedDate);
    line.push_back(';');
    line.append(PersistenceText(bet.Persistence));
    line.push_back(';');
    line.append(CategoryText(bet.Category));
    line.push_back(';');
    AppendNumber(line, bet.BSPLiability);
    line.push_back(';');
    line.append(matchId);
    line.push_back(';');
}

// A runner's matches gathered by bet once, for all of its orders: a bet's
// matches in answer order and by match id, and the positive sizes in cents
// that the voided-match search runs over.
struct TBetMatches {
    // The lists of indices refer to the runner's match list. PositiveCents and PositiveAt run in
    // parallel: entry k of both describes the same match.
    std::string_view BetId;
    std::vector<std::size_t> InAnswerOrder;
    std::vector<std::size_t> ByMatchId;
    std::vector<qint64> PositiveCents;
    // The positions in ByMatchId of the matches in PositiveCents.
    std::vector<std::size_t> PositiveAt;
};

// Gather is called once for a runner, before its orders are looked at; Of then finds the matches
// of each order by bet id. This saves scanning the runner's whole match list again for every
// order.
class TRunnerMatches {
public:
    void Gather(const std::vector<TPreparedMatch>& matches)
    {
        // Only the address is kept, so the caller's list must stay alive and unchanged until the
        // next Gather.
        FMatches = &matches;
        FOrder.resize(matches.size());
        for (std::size_t i = 0; i < matches.size(); ++i)
            FOrder[i] = i;
        // Sorts indices and leaves the matches in place. Stability keeps answer order within a
        // bet, and the sorting by id is what lets Of search by halving. Matches of bets B, A, B
        // give the order 1, 0, 2, hence A with {1} and then B with {0, 2}.
        std::stable_sort(FOrder.begin(), FOrder.end(),
                         [&](std::size_t a, std::size_t b) { return matches[a].BetId < matches[b].BetId; });
        FBetCount = 0;
        // Has no step of its own: the inner loop moves `i` past all matches of one bet, and by at
        // least one, since the first match always equals itself.
        for (std::size_t i = 0; i < FOrder.size();) {
            TBetMatches& bet = NextBet();
            bet.BetId = matches[FOrder[i]].BetId;
            for (; i < FOrder.size() && matches[FOrder[i]].BetId == bet.BetId; ++i)
                bet.InAnswerOrder.push_back(FOrder[i]);
            bet.ByMatchId = bet.InAnswerOrder;
            // Match ids compare as text, so "10" comes before "9". Equal ids stay in answer order,
            // which SameId relies on.
            std::stable_sort(bet.ByMatchId.begin(), bet.ByMatchId.end(), [&](std::size_t a, std::size_t b) {
                return matches[a].MatchId < matches[b].MatchId;
            });
            // Leaves out sizes that are not positive in cents but remembers where the others were.
            // Sizes 2.00, 0.00 and 3.00 in match-id order give cents {200, 300} at positions {0,
            // 2}.
            for (std::size_t at = 0; at < bet.ByMatchId.size(); ++at)
                if (const qint64 cents = Cents(matches[bet.ByMatchId[at]].Size); cents > 0) {
                    bet.PositiveCents.push_back(cents);
                    bet.PositiveAt.push_back(at);
                }
        }
        FVoided.assign(matches.size(), false);
    }

    // Gives null for a bet without matches. The pointer is good until the next Gather.
    const TBetMatches* Of(std::string_view betId) const
    {
        // Entries from FBetCount on are left over from earlier runners and not sorted with the
        // current ones, so the search must stop before them.
        const auto end = FBets.begin() + static_cast<std::ptrdiff_t>(FBetCount);
        const auto found = std::lower_bound(FBets.begin(), end, betId,
                                            [](const TBetMatches& bet, std::string_view id) { return bet.BetId < id; });
        return found != end && found->BetId == betId ? &*found : nullptr;
    }

    // The indices of the bet's matches that share the id of the one at
    // `at` in ByMatchId, in answer order.
    std::span<const std::size_t> SameId(const TBetMatches& bet, std::size_t at) const
    {
        // Equal ids lie side by side in ByMatchId, so widening to both sides finds them all. With
        // ids a, b, b, c and `at` = 2, `first` becomes 1 and `last` 3, and the span covers the two
        // b's.
        const std::vector<TPreparedMatch>& matches = *FMatches;
        const std::string_view id = matches[bet.ByMatchId[at]].MatchId;
        std::size_t first = at;
        while (first > 0 && matches[bet.ByMatchId[first - 1]].MatchId == id)
            --first;
        std::size_t last = at + 1;
        while (last < bet.ByMatchId.size() && matches[bet.ByMatchId[last]].MatchId == id)
            ++last;
        return std::span<const std::size_t>(bet.ByMatchId).subspan(first, last - first);
    }

    void MarkVoided(std::size_t index)
    {
        if (!FVoided[index])
            FMarked.push_back(index);
        FVoided[index] = true;
    }
    bool IsVoided(std::size_t index) const { return FVoided[index]; }
    void ClearVoided()
    {
        for (const std::size_t index : FMarked)
            FVoided[index] = false;
        FMarked.clear();
    }

private:
    // Bets are kept with their lists' room from runner to runner.
    TBetMatches& NextBet()
    {
        // Takes a spare entry when one is left and grows the list only otherwise. Growth can move
        // the entries, so a reference from here holds only until the next call.
        if (FBetCount == FBets.size())
            FBets.emplace_back();
        TBetMatches& bet = FBets[FBetCount++];
        bet.InAnswerOrder.clear();
        bet.ByMatchId.clear();
        bet.PositiveCents.clear();
        bet.PositiveAt.clear();
        return bet;
    }

    const std::vector<TPreparedMatch>* FMatches = nullptr;
    std::vector<std::size_t> FOrder;
    std::vector<TBetMatches> FBets;
    // How many entries of FBets belong to the current runner; the rest are spare room.
    std::size_t FBetCount = 0;
    std::vector<bool> FVoided;
    std::vector<std::size_t> FMarked;
};

// One order can write to all three texts: an unmatched line for what is left of it, voided lines,
// and matched lines for its other matches. Matches come as a separate list on the runner and are
// joined to the orders by bet id.
void WriteRunnerOrders(const TRunnerRead& runner, TDateTime matchedSince, TTrimmer& trimmer,
                       TBetTextsBuilder& bets)
{
    if (!runner.OrdersIsArray || runner.OrderCount == 0)
        return;
    const qint64 selectionId = ScalarId(runner.SelectionId);
    const double handicap = JsonScalarNumber(runner.Handicap);

    thread_local std::vector<TPreparedMatch> matches;
    matches.clear();
    if (runner.MatchesIsArray)
        for (const TMatchRead& read : runner.Matches) {
            TPreparedMatch& match = matches.emplace_back();
            // Both sides of the join are trimmed the same way, here and for the orders below;
            // otherwise a blank around an id would separate a bet from its matches.
            match.BetId = trimmer.TrimmedTextOf(read.BetId);
            match.MatchId = trimmer.TrimmedTextOf(read.MatchId);
            match.Size = JsonScalarNumber(read.Size);
            match.Price = JsonScalarNumber(read.Price);
            match.Date = &DateOf(read.MatchDate);
        }
    static const std::string zeroDate = QString(ZeroRecordDateTime).toStdString();
    thread_local TRunnerMatches byBet;
    // Has to follow the filling of the list, because it stores indices into it.
    byBet.Gather(matches);

    for (const TOrderRead& order : runner.Orders) {
        TBetLineParts bet;
        bet.BetId = trimmer.TrimmedTextOf(order.BetId);
        bet.SelectionId = selectionId;
        bet.Handicap = handicap;
        bet.Category = CategoryOf(trimmer.TextOf(order.OrderType));
        const double price = JsonScalarNumber(order.Price);
        const double sizeMatched = JsonScalarNumber(order.SizeMatched);
        const double sizeRemaining = JsonScalarNumber(order.SizeRemaining);
        const double sizeVoided = JsonScalarNumber(order.SizeVoided);
        // Only limit orders have their persistence read. For the on-close kinds it is fixed, so
        // whatever word the exchange sends there cannot raise.
        bet.Persistence = bet.Category == bcE ? PersistenceOf(trimmer.TextOf(order.PersistenceType)) : bpNone;
        bet.Side = SideOf(trimmer.TextOf(order.Side));
        bet.Placed = &DateOf(order.PlacedDate);
        bet.BSPLiability = JsonScalarNumber(order.BspLiability);

        // A limit order counts as unmatched while something of it remains, even if a part is
        // matched: with 3.00 matched and 2.00 remaining it gets an unmatched line of 2.00 besides
        // its matched lines. An on-close order counts as unmatched only as long as nothing of it
        // is matched.
        const bool isUnmatched = bet.Category == bcE ? sizeRemaining > Tolerance : std::fabs(sizeMatched) < Tolerance;
        if (isUnmatched)
            AppendBetLine(bets.Unmatched, bet, price, sizeRemaining, zeroDate, {});

        // Nothing to write without matches or a matched size. An order with more voided than
        // matched is passed over too: 5.00 matched and 7.00 voided give -2.00, well below the
        // tolerance.
        if (matches.empty() || sizeMatched <= Tolerance || sizeMatched - sizeVoided < -Tolerance)
            continue;
        const TBetMatches* own = byBet.Of(bet.BetId);
        if (!own)
            continue;

        // The voided matches, in match-id order; every match of a voided id
        // is left out of the matched ones.
        byBet.ClearVoided();
        // The search works in whole cents, so sums compare exactly. A voided size that comes to no
        // full cent starts no search.
        if (const qint64 target = Cents(sizeVoided); sizeVoided > 0 && target > 0) {
            std::size_t first = 0;
            std::size_t last = 0;
            // `first` and `last` are both inside the run and count in PositiveCents; PositiveAt
            // leads from there back to ByMatchId. When no run adds up, no voided line is written.
            if (FindVoidedRun(own->PositiveCents, target, first, last))
                for (std::size_t k = first; k <= last; ++k)
                    for (const std::size_t index : byBet.SameId(*own, own->PositiveAt[k])) {
                        const TPreparedMatch& match = matches[index];
                        AppendBetLine(bets.Voided, bet, match.Price, match.Size, match.Date->Record, match.MatchId);
                        byBet.MarkVoided(index);
                    }
        }

        // With 5.00 matched and 5.00 voided nothing is left, so the order gets no matched lines,
        // whether or not the voided matches were found.
        if (sizeMatched - sizeVoided <= Tolerance)
            continue;
        for (const std::size_t index : own->InAnswerOrder) {
            const TPreparedMatch& match = matches[index];
            if (byBet.IsVoided(index))
                continue;
            // A date below 1.0 means no limit. A match made exactly at the limit is kept; only
            // earlier ones are left out. The voided lines above are not filtered by date.
            if (matchedSince >= 1.0 && CompareDateTimes(match.Date->Local, matchedSince) < 0)
                continue;
            AppendBetLine(bets.Matched, bet, match.Price, match.Size, match.Date->Record, match.MatchId);
        }
    }
}

// ---- prices of a runner ----

bool IsWrittenRunner(std::string_view status, bool marketClosed)
{
    // Settled statuses count only in a closed market; in an open one such a runner gets no price
    // record. The comparison minds letter case, and any other status, "REMOVED" included, is not
    // written.
    if (status == "ACTIVE")
        return true;
    return marketClosed && (status == "WINNER" || status == "PLACED" || status == "LOSER");
}

// Used after IsWrittenRunner has let the runner through, so whatever is not a settled status here
// is "ACTIVE".
std::string_view StatusWord(std::string_view status)
{
    if (status == "WINNER" || status == "PLACED" || status == "LOSER")
        return status;
    return "ACTIVE";
}

// A level always has five parts joined by "~": price, back amount, lay amount and two fixed zeros.
// The numbers beside the literals are their lengths and must be changed with them.
void AppendLevel(std::string& line, const TPriceSizeRead& level, bool back)
{
    AppendNumber(line, level.Price);
    if (back) {
        line.push_back('~');
        AppendNumber(line, level.Size);
        line.append("~0.0~0.0~0.0", 12);
    } else {
        line.append("~0.0~", 5);
        AppendNumber(line, level.Size);
        line.append("~0.0~0.0", 8);
    }
}

// Adds exactly one record to each of the two texts, so both list the same runners in the same
// order. The selection id is converted before either record is begun, so a bad id raises without
// leaving a started one.
void WriteRunnerPrices(const TRunnerRead& runner, std::string_view status, TRecordText& prices,
                       TRecordText& volumes)
{
    const int selectionId = ScalarInt32(runner.SelectionId, "selectionId");
    const double handicap = JsonScalarNumber(runner.Handicap);
    std::string& line = prices.NewRecord();
    AppendInt(line, selectionId);
    line.push_back(';');
    AppendNumber(line, handicap);
    line.push_back(';');
    AppendNumber(line, JsonScalarNumber(runner.LastPriceTraded));
    line.push_back(';');
    AppendNumber(line, JsonScalarNumber(runner.TotalMatched));
    line.push_back(';');
    AppendNumber(line, JsonScalarNumber(runner.AdjustmentFactor));
    line.append(";-1;", 4);
    AppendNumber(line, JsonScalarNumber(runner.FarPrice));
    line.push_back(';');
    AppendNumber(line, JsonScalarNumber(runner.NearPrice));
    line.push_back(';');
    AppendNumber(line, JsonScalarNumber(runner.ActualSP));
    line.push_back(';');
    line.append(StatusWord(status));
    // Back offers from the worst up to the best, then lay offers.
    bool first = true;
    for (auto level = runner.ToBack.rbegin(); level != runner.ToBack.rend(); ++level) {
        // The ";" closes the status field before the first level, from whichever side it comes.
        // Later levels are joined by the same "~" that separates the parts within a level, so a
        // reader has to count in fives. Without offers the record ends with the status.
        line.push_back(first ? ';' : '~');
        first = false;
        AppendLevel(line, *level, true);
    }
    for (const TPriceSizeRead& level : runner.ToLay) {
        line.push_back(first ? ';' : '~');
        first = false;
        AppendLevel(line, level, false);
    }

    std::string& volume = volumes.NewRecord();
    AppendInt(volume, ScalarInt32(runner.SelectionId, "selectionId"));
    volume.push_back(';');
    AppendNumber(volume, handicap);
    // Three fixed fields stand between the handicap and the traded levels; the levels themselves
    // are joined by "|" and their two parts by "~".
    volume.append(";-1;-1;-1;", 10);
    first = true;
    for (const TPriceSizeRead& level : runner.TradedVolume) {
        if (!first)
            volume.push_back('|');
        first = false;
        AppendNumber(volume, level.Price);
        volume.push_back('~');
        AppendNumber(volume, level.Size);
    }
    volume.push_back(';');
}

// Builds one header field out of all removed runners: four parts joined by "," for each runner and
// "|" between runners.
void AppendRemovedRunner(std::string& removed, const TRunnerRead& runner)
{
    if (!removed.empty())
        removed.push_back('|');
    AppendInt(removed, ScalarInt32(runner.SelectionId, "selectionId"));
    removed.push_back(',');
    AppendNumber(removed, JsonScalarNumber(runner.Handicap));
    removed.push_back(',');
    AppendNumber(removed, JsonScalarNumber(runner.AdjustmentFactor));
    removed.push_back(',');
    removed.append(DateOf(runner.RemovalDate).Record);
}

// ---- the two adapters ----

struct TMarketBookBuilder {
    // Lives for one whole answer. The trimmer sits here so that the texts it keeps last across all
    // markets and runners.
    TDateTime MatchedSince = 0;
    TTrimmer Trimmer;
    TRecordText Prices;
    TRecordText Volumes;
    TBetTextsBuilder Bets;
    // Holds the header of the latest market only, while the other texts go on growing from market
    // to market.
    std::string MarketInfo;
    bool HasMarketInfo = false;
};

void WriteMarketBook(const TMarketRead& market, void* context)
{
    auto& book = *static_cast<TMarketBookBuilder*>(context);
    int exchangeId = 0;
    int marketId = 0;
    // Raises when the id is missing or is not two integers joined by a point, before anything of
    // this market is written.
    SplitMarketId(ScalarQText(market.MarketId), exchangeId, marketId);
    // Must live to the end of the function, since the view of the status may point into it and is
    // used again for the header.
    std::string status;
    const std::string_view statusText = ScalarText(market.Status, status);
    // Only the comparison uses the trimmed status; the header gets the text as it came.
    const bool closed = book.Trimmer.Trimmed(statusText) == "CLOSED";

    std::string removed;
    for (std::size_t i = 0; i < market.RunnerCount; ++i) {
        const TRunnerRead& runner = market.Runners[i];
        const std::string_view runnerStatus = book.Trimmer.TrimmedTextOf(runner.Status);
        if (IsWrittenRunner(runnerStatus, closed))
            WriteRunnerPrices(runner, runnerStatus, book.Prices, book.Volumes);
        if (runnerStatus == "REMOVED")
            AppendRemovedRunner(removed, runner);
        // Called whatever the runner's status is, so bets on removed runners are reported as well.
        WriteRunnerOrders(runner, book.MatchedSince, book.Trimmer, book.Bets);
    }

    std::string& header = book.MarketInfo;
    header.clear();
    AppendInt(header, exchangeId);
    header.push_back(';');
    AppendInt(header, marketId);
    header.push_back(';');
    AppendFlag(header, ScalarFlag(market.IsMarketDataDelayed));
    header.push_back(';');
    AppendFreeText(header, statusText);
    header.push_back(';');
    AppendInt(header, ScalarInt32(market.BetDelay, "betDelay"));
    header.push_back(';');
    AppendFlag(header, ScalarFlag(market.BspReconciled));
    header.push_back(';');
    AppendFlag(header, ScalarFlag(market.Complete));
    header.push_back(';');
    AppendFlag(header, ScalarFlag(market.Inplay));
    header.push_back(';');
    AppendInt(header, ScalarInt32(market.NumberOfWinners, "numberOfWinners"));
    header.push_back(';');
    AppendInt(header, ScalarInt32(market.NumberOfRunners, "numberOfRunners"));
    header.push_back(';');
    AppendInt(header, ScalarInt32(market.NumberOfActiveRunners, "numberOfActiveRunners"));
    header.push_back(';');
    header.append(DateOf(market.LastMatchTime).Record);
    header.push_back(';');
    AppendNumber(header, JsonScalarNumber(market.TotalMatched));
    header.push_back(';');
    AppendNumber(header, JsonScalarNumber(market.TotalAvailable));
    header.push_back(';');
    AppendFlag(header, ScalarFlag(market.CrossMatching));
    header.push_back(';');
    AppendFlag(header, ScalarFlag(market.RunnersVoidable));
    header.push_back(';');
    // Kept at 64 bits, unlike the counts above, which are narrowed to int.
    AppendInt(header, ScalarId(market.Version));
    header.push_back(';');
    // Goes in without escaping, because its "," and "|" are separators that the header's reader
    // needs to see.
    header.append(removed);
    header.push_back(';');
    book.HasMarketInfo = true;
}

struct TOrdersBuilder {
    TDateTime MatchedSince = 0;
    TTrimmer Trimmer;
    TBetTextsBuilder Bets;
};

// Takes the same way through the runners' orders as the full conversion but writes no prices and
// no header. The market id is not read here, so a bad one does not raise.
void WriteMarketOrders(const TMarketRead& market, void* context)
{
    auto& orders = *static_cast<TOrdersBuilder*>(context);
    for (std::size_t i = 0; i < market.RunnerCount; ++i)
        WriteRunnerOrders(market.Runners[i], orders.MatchedSince, orders.Trimmer, orders.Bets);
}

} // namespace

void ConvertMarketBook(const QByteArray& answer, TDateTime AMatchedSince, TMarketBookTexts& texts)
{
    // Emptied first, so the caller finds no texts of an earlier answer when the read fails or a
    // visitor raises.
    texts = TMarketBookTexts();
    TMarketBookBuilder book;
    book.MatchedSince = AMatchedSince;
    if (!ReadMarketBookAnswer(answer, WriteMarketBook, &book))
        return;
    texts.PriceData = book.Prices.Result();
    if (book.HasMarketInfo)
        texts.MarketInfo = QString::fromUtf8(book.MarketInfo.data(), static_cast<qsizetype>(book.MarketInfo.size()));
    texts.TradedVolume = book.Volumes.Result();
    texts.VoidedBets = book.Bets.Voided.Result();
    texts.UnmatchedBets = book.Bets.Unmatched.Result();
    texts.MatchedBets = book.Bets.Matched.Result();
}

void ConvertMarketOrders(const QByteArray& answer, TDateTime AMatchedSince, TBetTexts& texts)
{
    texts = TBetTexts();
    TOrdersBuilder orders;
    orders.MatchedSince = AMatchedSince;
    if (!ReadMarketBookAnswer(answer, WriteMarketOrders, &orders))
        return;
    texts.MatchedBets = orders.Bets.Matched.Result();
    texts.UnmatchedBets = orders.Bets.Unmatched.Result();
    texts.VoidedBets = orders.Bets.Voided.Result();
}

// ---- the catalogue adapters ----

namespace {

// The text of a metadata member (the last of a repeated name); "null" reads
// as no text.
QString MetadataText(const TCatalogueRunnerRead& runner, std::string_view key)
{
    // Searching from the back finds the last value of a repeated name, as a JSON tree would keep
    // it. Names must match exactly, letter case included.
    for (auto it = runner.Metadata.rbegin(); it != runner.Metadata.rend(); ++it)
        if (it->first == key) {
            const QString value = ScalarQText(it->second);
            return value == QLatin1String("null") ? QString() : value;
        }
    return {};
}

// How many different names the metadata object has.
std::size_t MetadataNames(const TCatalogueRunnerRead& runner)
{
    // Compares each name with those before it: A, B, A counts as 2. The work grows with the square
    // of the number of names, which suits the short lists of a runner.
    std::size_t names = 0;
    for (std::size_t i = 0; i < runner.Metadata.size(); ++i) {
        bool repeated = false;
        for (std::size_t j = 0; j < i && !repeated; ++j)
            repeated = runner.Metadata[j].first == runner.Metadata[i].first;
        names += repeated ? 0 : 1;
    }
    return names;
}

TRunnerMetadataRecord MetadataRecordOf(const TCatalogueRunnerRead& runner)
{
    auto text = [&](std::string_view key) { return MetadataText(runner, key); };
    // A missing, empty or non-numeric value gives 0, so a record cannot tell "not known" from a
    // real 0.
    auto integer = [&](std::string_view key) { return RecordStrToIntDef(text(key), 0); };
    TRunnerMetadataRecord r;
    r.SelectionId = ScalarInt32(runner.SelectionId, "selectionId");
    r.DaysSinceLastRun = integer("DAYS_SINCE_LAST_RUN");
    r.JockeyClaim = integer("JOCKEY_CLAIM");
    r.ClothNumber = integer("CLOTH_NUMBER");
    r.StallDraw = integer("STALL_DRAW");
    r.ColoursDescription = text("COLOURS_DESCRIPTION");
    r.TrainerName = text("TRAINER_NAME");
    r.Age = text("AGE");
    r.Form = text("FORM");
    r.Wearing = text("WEARING");
    r.ColoursFilename = text("COLOURS_FILENAME");
    r.OwnerName = text("OWNER_NAME");
    r.JockeyName = text("JOCKEY_NAME");
    r.ColourType = text("COLOUR_TYPE");
    r.SexType = text("SEX_TYPE");
    r.Bred = text("BRED");
    r.ForecastPriceNumerator = integer("FORECASTPRICE_NUMERATOR");
    r.ForecastPriceDenominator = integer("FORECASTPRICE_DENOMINATOR");
    r.OfficialRating = integer("OFFICIAL_RATING");
    r.WeightUnits = text("WEIGHT_UNITS").trimmed();
    r.WeightValue = LocaleStrToFloatDef(text("WEIGHT_VALUE").trimmed(), 0);
    return r;
}

TDateTime ScalarDate(const TJsonScalar& value)
{
    return ParseRecordDateTimeDef(ScalarQText(value));
}

// `Texts` points to the caller's result and is not owned. `Elements` counts the elements seen so
// far, whatever their type.
struct TCatalogueBuilder {
    int ExchangeId = 0;
    int MarketId = 0;
    int Elements = 0;
    TMarketCatalogueTexts* Texts = nullptr;
};

// The first element of the answer, when it is an object.
void WriteMarketCatalogue(const TCatalogueRead& market, void* context)
{
    auto& builder = *static_cast<TCatalogueBuilder*>(context);
    // The count goes up before the type is checked, so if the first element is no object, a later
    // one does not take its place.
    if (builder.Elements++ > 0 || !market.IsObject)
        return;
    TMarketCatalogueTexts& texts = *builder.Texts;
    if (market.HasDescription) {
        TMarketInfoRecord r;
        // The ids come from the request and not from the answer, so they are right even when the
        // answer leaves its market id out.
        r.ExchangeId = builder.ExchangeId;
        r.MarketId = builder.MarketId;
        r.EventId = ScalarInt32(market.EventId, "event id");
        r.EventName = ScalarQText(market.EventName).trimmed();
        r.EventTypeId = ScalarInt32(market.EventTypeId, "event type id");
        r.EventTypeName = ScalarQText(market.EventTypeName).trimmed();
        r.MarketName = ScalarQText(market.MarketName);
        r.PersistenceEnabled = ScalarFlag(market.PersistenceEnabled);
        r.BSPMarket = ScalarFlag(market.BspMarket);
        r.MarketTime = ScalarDate(market.MarketTime);
        r.SuspendTime = ScalarDate(market.SuspendTime);
        r.SettleTime = ScalarDate(market.SettleTime);
        TryStrToBettingType(ScalarQText(market.BettingType).trimmed(), r.BettingType);
        r.TurnInPlayEnabled = ScalarFlag(market.TurnInPlayEnabled);
        r.MarketType = ScalarQText(market.MarketType);
        r.Regulator = ScalarQText(market.Regulator);
        r.MarketBaseRate = JsonScalarNumber(market.MarketBaseRate);
        r.DiscountAllowed = ScalarFlag(market.DiscountAllowed);
        r.Wallet = ScalarQText(market.Wallet);
        r.Rules = ScalarQText(market.Rules);
        r.RulesHasDate = ScalarFlag(market.RulesHasDate);
        r.Clarifications = ScalarQText(market.Clarifications);
        r.EachWayDivisor = JsonScalarNumber(market.EachWayDivisor);
        r.CountryCode = ScalarQText(market.EventCountryCode).trimmed();
        r.CompetitionId = ScalarInt32(market.CompetitionId, "competition id");
        r.CompetitionName = ScalarQText(market.CompetitionName).trimmed();
        texts.MarketInfo = EncodeMarketInfoRecord(r);
    }
    // Runners do not depend on the description: a market without one still gets its runner lines.
    if (!market.RunnersIsArray)
        return;
    QStringList runnerLines;
    QStringList silksLines;
    for (std::size_t i = 0; i < market.RunnerCount; ++i) {
        const TCatalogueRunnerRead& runner = market.Runners[i];
        TMarketRunnerRecord record;
        record.SelectionId = ScalarInt32(runner.SelectionId, "selectionId");
        record.Handicap = JsonScalarNumber(runner.Handicap);
        record.RunnerName = ScalarQText(runner.RunnerName);
        record.SortPriority = ScalarInt32(runner.SortPriority, "sortPriority");
        runnerLines << EncodeMarketRunnerRecord(record);
        // Metadata with fewer than two different names gives no line. This text can thus have
        // fewer lines than the runner text, and the two must be joined by selection id and not by
        // position.
        if (runner.MetadataIsObject && MetadataNames(runner) > 1)
            silksLines << EncodeRunnerMetadataRecord(MetadataRecordOf(runner));
    }
    texts.Runners = JoinRecordLines(runnerLines);
    texts.SilksV2Data = JoinRecordLines(silksLines);
}

// Adds one record for each object element and skips others. An id that does not convert raises and
// ends the whole list.
void WriteMarketCatalogueRecord(const TCatalogueRead& market, void* context)
{
    if (!market.IsObject)
        return;
    TMarketCatalogueRecord r;
    SplitMarketId(ScalarQText(market.MarketId), r.ExchangeId, r.MarketId);
    r.MarketName = ScalarQText(market.MarketName);
    r.MarketStartTime = ScalarDate(market.MarketStartTime);
    r.TotalMatched = JsonScalarNumber(market.TotalMatched);
    r.EventTypeId = ScalarInt32(market.EventTypeId, "event type id");
    r.EventTypeName = ScalarQText(market.EventTypeName).trimmed();
    r.CompetitionId = ScalarInt32(market.CompetitionId, "competition id");
    r.CompetitionName = ScalarQText(market.CompetitionName);
    r.EventId = ScalarInt32(market.EventId, "event id");
    r.EventName = ScalarQText(market.EventName);
    r.EventOpenDate = ScalarDate(market.EventOpenDate);
    r.EventTimeZone = ScalarQText(market.EventTimezone);
    r.EventCountryCode = ScalarQText(market.EventCountryCode);
    auto& records = *static_cast<QStringList*>(context);
    // The encoder gets the description as an optional second argument, so a market without one
    // still gives a record with its names, ids and dates.
    if (!market.HasDescription) {
        records << EncodeMarketCatalogueRecord(r);
        return;
    }
    TMarketDescriptionRecord dr;
    dr.PersistenceEnabled = ScalarFlag(market.PersistenceEnabled);
    dr.BSPMarket = ScalarFlag(market.BspMarket);
    dr.MarketTime = ScalarDate(market.MarketTime);
    dr.SuspendTime = ScalarDate(market.SuspendTime);
    dr.BettingType = ScalarQText(market.BettingType);
    dr.TurnInPlayEnabled = ScalarFlag(market.TurnInPlayEnabled);
    dr.MarketType = ScalarQText(market.MarketType);
    dr.MarketBaseRate = JsonScalarNumber(market.MarketBaseRate);
    dr.DiscountAllowed = ScalarFlag(market.DiscountAllowed);
    dr.Wallet = ScalarQText(market.Wallet);
    dr.Rules = ScalarQText(market.Rules);
    records << EncodeMarketCatalogueRecord(r, &dr);
}

} // namespace

void ConvertMarketCatalogue(const QByteArray& answer, int AExchangeId, int AMarketId,
                            TMarketCatalogueTexts& texts)
{
    texts = TMarketCatalogueTexts();
    TCatalogueBuilder builder;
    builder.ExchangeId = AExchangeId;
    builder.MarketId = AMarketId;
    builder.Texts = &texts;
    // The first market may already have been written when the answer proves to be broken further
    // on, so the texts are emptied again.
    if (!ReadMarketCatalogueAnswer(answer, WriteMarketCatalogue, &builder))
        texts = TMarketCatalogueTexts();
}

namespace {

using TCatalogueEntryVisit = std::function<void(const TCatalogueListEntry& entry)>;

void VisitCatalogueListEntry(const TCatalogueRead& market, void* context)
{
    if (!market.IsObject)
        return;
    TCatalogueListEntry entry;
    // Ids are passed on as text and not converted, so one bad id does not raise here and end the
    // list.
    entry.MarketId = ScalarQText(market.MarketId);
    entry.MarketName = ScalarQText(market.MarketName);
    entry.MarketStartTime = ScalarQText(market.MarketStartTime);
    entry.TotalMatched = JsonScalarNumber(market.TotalMatched);
    // Keeps a market with an empty runner list (0) apart from one for which no list was sent (-1).
    entry.RunnerCount = market.RunnersIsArray ? static_cast<int>(market.RunnerCount) : -1;
    entry.EventTypeId = ScalarQText(market.EventTypeId);
    entry.EventTypeName = ScalarQText(market.EventTypeName);
    entry.CompetitionId = ScalarQText(market.CompetitionId);
    entry.CompetitionName = ScalarQText(market.CompetitionName);
    entry.EventId = ScalarQText(market.EventId);
    entry.EventName = ScalarQText(market.EventName);
    entry.EventCountryCode = ScalarQText(market.EventCountryCode);
    (*static_cast<const TCatalogueEntryVisit*>(context))(entry);
}

} // namespace

// The context parameter is not const, hence the cast; the visitor turns the pointer back into a
// const one before it calls the function.
bool ReadCatalogueListEntries(const QByteArray& answer, const TCatalogueEntryVisit& entry)
{
    return ReadMarketCatalogueAnswer(answer, VisitCatalogueListEntry,
                                     const_cast<TCatalogueEntryVisit*>(&entry));
}

QString ConvertMarketCatalogueList(const QByteArray& answer)
{
    QStringList records;
    // The records collected before a failure are dropped, so the caller gets the full list or an
    // empty text.
    if (!ReadMarketCatalogueAnswer(answer, WriteMarketCatalogueRecord, &records))
        return {};
    return JoinRecordLines(records);
}
