/*
 * Translates between the program's record lines and the JSON of the Betfair betting API, in both
 * directions. Request builders decode record lines into instructions and join JSON fragments as
 * text; converters parse an answer, walk its markets, runners or instruction reports, and write
 * record lines again. Word tables map enum values to the exchange's words and serve both
 * directions. In the market and navigation converters an answer of an unexpected shape gives an
 * empty result, whereas a malformed instruction report mostly raises an exception. Nothing here
 * sends a request or keeps state between calls.
 */
#include <exchange/api_adapters.h>
#include <exchange/api_book_read.h>

#include <exchange/api_json.h>
#include <exchange/betfair_api.h>
#include <exchange/bf_api_exception.h>
#include <exchange/bf_currency.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/date_utils.h>
#include <model/exception.h>
#include <model/market_records.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/translation.h>

#include <algorithm>
#include <cmath>
#include <vector>

using json = nlohmann::json;

namespace {

// Shared by the comparisons of handicaps and prices, which are doubles, and by the test for a
// cancel size that counts as given.
constexpr double Tolerance = 0.001;

// One row of a word table. The value is a plain int so that the same lookup functions can serve
// three different enums; callers cast it back.
struct TExchangeWord {
    const char* Word;
    int Value;
};

// Read in both directions, so each word and each value may appear only once: a lookup stops at the
// first match.
const TExchangeWord OrderTypeWords[] = {
    {"LIMIT", bcE},
    {"MARKET_ON_CLOSE", bcMoC},
    {"LIMIT_ON_CLOSE", bcLoC},
};

// MARKET_ON_CLOSE is also an order type, with another value there, so a word means something only
// together with its table.
const TExchangeWord PersistenceTypeWords[] = {
    {"LAPSE", bpNone},
    {"PERSIST", bpIP},
    {"MARKET_ON_CLOSE", bpSP},
};

const TExchangeWord SideWords[] = {
    {"BACK", btBack},
    {"LAY", btLay},
};

// Takes the array by reference to keep its length. A value without a row gives a null string, not
// an error.
template <size_t N>
QString WordOf(const TExchangeWord (&table)[N], int value)
{
    for (const auto& entry : table)
        if (entry.Value == value)
            return QLatin1String(entry.Word);
    return {};
}

// Ignores case and surrounding blanks. When no row matches, it returns false and leaves value as
// it was, so the caller decides which exception to raise.
template <size_t N>
bool ValueOf(const TExchangeWord (&table)[N], const QString& word, int& value)
{
    const QString trimmed = word.trimmed();
    for (const auto& entry : table)
        if (trimmed.compare(QLatin1String(entry.Word), Qt::CaseInsensitive) == 0) {
            value = entry.Value;
            return true;
        }
    return false;
}

// Returns the quoted words without the array brackets, which the caller puts around them. The
// words are not escaped, so they must be plain constants. With SP_AVAILABLE, EX_BEST_OFFERS and
// tradedVolume set, the list ends in "EX_TRADED".
QString PriceData(std::initializer_list<const char*> words, bool tradedVolume)
{
    QStringList quoted;
    for (const char* word : words)
        quoted << QLatin1Char('"') + QLatin1String(word) + QLatin1Char('"');
    if (tradedVolume)
        quoted << QStringLiteral("\"EX_TRADED\"");
    return quoted.join(QLatin1String(", "));
}

// Only a member, without braces, so that it can stand first in a request or inside a filter.
QString MarketIdsMember(int exchangeId, int marketId)
{
    return QStringLiteral("\"marketIds\":[\"") + MarketIdText(exchangeId, marketId)
        + QStringLiteral("\"]");
}

// The order members every live bet read asks for.
QString OrderMembers(TDateTime matchedSince)
{
    // Begins with a comma and therefore has to follow another member of the object.
    QString members = QStringLiteral(", \"orderProjection\":\"ALL\", \"matchProjection\":\"NO_ROLLUP\"");
    // Any time up to 1.0, such as an unset 0, counts as none given, and the filter is left out.
    if (matchedSince > 1.0)
        members += QStringLiteral(", \"matchedSince\":\"") + FormatISODateTimeUTC(matchedSince)
            + QLatin1Char('"');
    return members;
}

// Puts a complete priceProjection object into the request. In simulation the order members are
// left out, so real bets are not asked for.
QString PricesRequest(int exchangeId, int marketId, bool inSimulation, TDateTime matchedSince,
                      const QString& priceProjection)
{
    QString text = QLatin1Char('{') + MarketIdsMember(exchangeId, marketId)
        + QStringLiteral(", \"priceProjection\":") + priceProjection;
    if (!inSimulation)
        text += OrderMembers(matchedSince);
    return text + QLatin1Char('}');
}

QString VirtualiseText(bool virtualBets)
{
    return virtualBets ? QStringLiteral("true") : QStringLiteral("false");
}

// Names the one market in a "marketId" string, unlike the market-data requests with their
// "marketIds" array. The text must end in the closing brace, because PlaceOrdersRequest cuts off
// that last character to add a member.
QString BetsRequest(int exchangeId, int marketId, const QStringList& instructions)
{
    return QStringLiteral("{\"marketId\":\"") + MarketIdText(exchangeId, marketId)
        + QStringLiteral("\", \"instructions\":[") + instructions.join(QLatin1Char(','))
        + QStringLiteral("]}");
}

// The shared path of the four bet requests: split the record text, decode each line, turn it into
// JSON and wrap the results. A line that decode refuses with false is dropped without an error.
template <typename T>
QString BetsRequestOf(int exchangeId, int marketId, const QString& lines,
                      bool (*decode)(const QString&, T&), QString (*toJson)(const T&), int* decoded)
{
    QStringList instructions;
    for (const QString& line : SplitRecordLines(lines)) {
        // A fresh value for each line, so that nothing decoded from one bet carries over into the
        // next.
        T value{};
        if (decode(line, value))
            instructions << toJson(value);
    }
    // The number of instructions that went in, not of lines received; a caller can compare the two
    // to notice dropped lines. The pointer may be null. If no line decodes, the request still
    // comes back, with an empty instructions array.
    if (decoded)
        *decoded = static_cast<int>(instructions.size());
    return BetsRequest(exchangeId, marketId, instructions);
}

// ---- runners ----

bool IsWrittenRunner(const QString& runnerStatus, bool marketClosed)
{
    if (runnerStatus == QLatin1String("ACTIVE"))
        return true;
    // Settled statuses count only when the caller says that the market is closed. Any other
    // status, such as REMOVED, is refused either way. The comparison is exact, so the caller trims
    // first.
    return marketClosed
        && (runnerStatus == QLatin1String("WINNER") || runnerStatus == QLatin1String("PLACED")
            || runnerStatus == QLatin1String("LOSER"));
}

// A missing key or a value that is no array gives an empty list, and entries that are no objects
// are skipped, so callers need no checks of their own.
QList<TPriceSize> PriceSizes(const json& owner, const char* key)
{
    QList<TPriceSize> list;
    const json* entries = JsonFind(owner, key);
    if (!entries || !entries->is_array())
        return list;
    list.reserve(static_cast<qsizetype>(entries->size()));
    for (const json& entry : *entries)
        if (entry.is_object())
            list.append({JsonNumberAt(entry, "price"), JsonNumberAt(entry, "size")});
    return list;
}

TTradedVolumeRecord TradedVolumeRecordOf(const json& runner)
{
    TTradedVolumeRecord record;
    record.SelectionId = JsonInt32(JsonIdAt(runner, "selectionId"), "selectionId");
    record.Handicap = JsonNumberAt(runner, "handicap");
    record.TradedVolumes = EncodeTradedVolumes(PriceSizes(JsonMember(runner, "ex"), "tradedVolume"));
    return record;
}

// The id alone is not enough: in handicap markets one selection can appear several times with
// different handicaps. These are compared within Tolerance, as both are doubles.
bool IsRunnerOf(const json& runner, qint64 selectionId, double handicap)
{
    return JsonIdAt(runner, "selectionId") == selectionId
        && std::fabs(JsonNumberAt(runner, "handicap") - handicap) < Tolerance;
}

// Calls `visit` for every runner object of every market of a market-book
// answer.
template <typename F>
void ForEachRunner(const json& answer, F&& visit)
{
    // The visitor cannot stop the walk; a return inside it only ends the current runner. One that
    // wants a single runner must keep its own flag, as ConvertRunnerTradedVolume does.
    if (!answer.is_array())
        return;
    for (const json& market : answer) {
        const json* runners = JsonFind(market, "runners");
        if (!runners || !runners->is_array())
            continue;
        for (const json& runner : *runners)
            if (runner.is_object())
                visit(market, runner);
    }
}

// Navigation list records: fields separated by ";", none after the last.
template <typename F>
QString ConvertList(const QByteArray& answer, F&& record)
{
    // The document stays in this local while record reads references into its elements.
    const json doc = JsonParse(answer);
    if (!doc.is_array())
        return {};
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(doc.size()));
    for (const json& element : doc)
        if (element.is_object()) {
            // A new writer for each element; record only adds the fields, in the order the line is
            // to have them.
            TRecordWriter writer(u';', false);
            record(element, writer);
            lines << writer.Result();
        }
    return JoinRecordLines(lines);
}

} // namespace

// ---- Words ----

QString OrderTypeWord(TBetCategory value)
{
    return WordOf(OrderTypeWords, value);
}

QString PersistenceTypeWord(TBetPersistence value)
{
    return WordOf(PersistenceTypeWords, value);
}

QString SideWord(TBidType value)
{
    return WordOf(SideWords, value);
}

// Throws for a word outside the table, so no made-up category can come out of an answer.
TBetCategory OrderTypeToCategory(const QString& word)
{
    int value = 0;
    if (!ValueOf(OrderTypeWords, word, value))
        throw Exception(QStringLiteral("Unknown OrderType."));
    return static_cast<TBetCategory>(value);
}

TBetPersistence PersistenceTypeToPersistence(const QString& word)
{
    int value = 0;
    if (!ValueOf(PersistenceTypeWords, word, value))
        throw Exception(QStringLiteral("Unknown PersistenceType."));
    return static_cast<TBetPersistence>(value);
}

// Raises the API's own exception type and puts the unknown word into the message, unlike the two
// conversions above.
TBidType SideToBidType(const QString& word)
{
    int value = 0;
    if (!ValueOf(SideWords, word, value))
        EBFAPIException::Raise(QStringLiteral("Unknown Side (%1).").arg(word));
    return static_cast<TBidType>(value);
}

// ---- Market ids ----

QString MarketIdText(int exchangeId, int marketId)
{
    // The dot is a separator, not a decimal point: 1 and 197931750 give "1.197931750", and a
    // market id ending in zeros keeps them. SplitMarketId is the reverse.
    return QString::number(exchangeId) + QLatin1Char('.') + QString::number(marketId);
}

// Cuts at the first dot, so "1.23" gives exchange 1 and market 23. Text without a dot raises
// EConvertError.
void SplitMarketId(const QString& text, int& exchangeId, int& marketId)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        throw EConvertError(QStringLiteral("'%1' is not a valid market id").arg(text));
    // Both halves are converted into locals first, so if either conversion throws, the caller's
    // variables are untouched.
    const int exchange = RecordStrToInt(text.left(dot));
    const int market = RecordStrToInt(text.mid(dot + 1));
    exchangeId = exchange;
    marketId = market;
}

// ---- Market-data requests ----

QString MarketCatalogueRequest(int AExchangeId, int AMarketId)
{
    // The market id sits inside a "filter" object here, unlike in the price requests. It names one
    // market, so one result is enough.
    return QStringLiteral("{\"filter\":{") + MarketIdsMember(AExchangeId, AMarketId)
        + QStringLiteral("}, \"marketProjection\":[\"COMPETITION\", \"EVENT\", \"EVENT_TYPE\", "
                         "\"MARKET_START_TIME\", \"MARKET_DESCRIPTION\", \"RUNNER_DESCRIPTION\", "
                         "\"RUNNER_METADATA\"], \"maxResults\":1}");
}

// Asks for the best offers only, BestPricesDepth levels a side, rolled up by stake. Order members
// are added by PricesRequest unless the call is for a simulation.
QString MarketPricesRequest(int AExchangeId, int AMarketId, bool AInSimulation,
                            TDateTime AMatchedSince, bool VirtualBets, bool TradedVolume,
                            int BestPricesDepth)
{
    const QString projection = QStringLiteral("{\"priceData\":[")
        + PriceData({"SP_AVAILABLE", "EX_BEST_OFFERS"}, TradedVolume)
        + QStringLiteral("], \"virtualise\":\"") + VirtualiseText(VirtualBets)
        + QStringLiteral("\", \"exBestOffersOverrides\":{\"bestPricesDepth\":")
        + QString::number(BestPricesDepth) + QStringLiteral(", \"rollupModel\":\"STAKE\"}}");
    return PricesRequest(AExchangeId, AMarketId, AInSimulation, AMatchedSince, projection);
}

// The same request with EX_ALL_OFFERS, so the whole ladder comes back and there is no depth to
// override.
QString CompleteMarketPricesRequest(int AExchangeId, int AMarketId, bool AInSimulation,
                                    TDateTime AMatchedSince, bool VirtualBets, bool TradedVolume)
{
    const QString projection = QStringLiteral("{\"priceData\":[")
        + PriceData({"SP_AVAILABLE", "EX_ALL_OFFERS"}, TradedVolume)
        + QStringLiteral("], \"virtualise\":\"") + VirtualiseText(VirtualBets)
        + QStringLiteral("\"}");
    return PricesRequest(AExchangeId, AMarketId, AInSimulation, AMatchedSince, projection);
}

// Reads the orders alone, without a price projection. There is no simulation switch, so the order
// members are always included.
QString MarketOrdersRequest(int AExchangeId, int AMarketId, TDateTime AMatchedSince)
{
    return QLatin1Char('{') + MarketIdsMember(AExchangeId, AMarketId) + OrderMembers(AMatchedSince)
        + QLatin1Char('}');
}

QString MarketTradedVolumeRequest(int AExchangeId, int AMarketId)
{
    return QLatin1Char('{') + MarketIdsMember(AExchangeId, AMarketId)
        + QStringLiteral(", \"priceProjection\":{\"priceData\":[\"EX_BEST_OFFERS\", \"EX_TRADED\"]}}");
}

// The four kinds of price data are what ConvertMarketDepth reads: offers and traded volume from
// "ex", stakes and liabilities taken from "sp". Dropping one leaves its column unfilled.
QString MarketDepthRequest(int AExchangeId, int AMarketId)
{
    return QLatin1Char('{') + MarketIdsMember(AExchangeId, AMarketId)
        + QStringLiteral(", \"priceProjection\":{\"priceData\":[\"SP_AVAILABLE\", \"SP_TRADED\", "
                         "\"EX_ALL_OFFERS\", \"EX_TRADED\"]}}");
}

// ---- Bet requests ----

QString PlaceInstructionJson(const TPlaceInstruction& value)
{
    QString order;
    // Each order type carries its own sub-object, and its name has to agree with the orderType
    // word written below. A new category needs a case here and a row in OrderTypeWords; otherwise
    // the instruction goes out with no word and no order.
    switch (value.Category) {
    case bcE:
        order = QStringLiteral("\"limitOrder\":{\"size\":") + FormatDecimal2(value.Size)
            + QStringLiteral(", \"price\":") + FormatDecimal2(value.Price)
            + QStringLiteral(", \"persistenceType\":\"") + PersistenceTypeWord(value.Persistence)
            + QStringLiteral("\"}");
        break;
    // On-close orders are sized by liability instead of stake and send no persistence. This one
    // also names a price limit, which the market-on-close order below lacks.
    case bcLoC:
        order = QStringLiteral("\"limitOnCloseOrder\":{\"price\":") + FormatDecimal2(value.Price)
            + QStringLiteral(", \"liability\":") + FormatDecimal2(value.BSPLiability)
            + QLatin1Char('}');
        break;
    case bcMoC:
        order = QStringLiteral("\"marketOnCloseOrder\":{\"liability\":")
            + FormatDecimal2(value.BSPLiability) + QLatin1Char('}');
        break;
    }
    // The selection id and handicap are written as JSON strings, while prices, sizes and
    // liabilities are numbers.
    return QStringLiteral("{\"orderType\":\"") + OrderTypeWord(value.Category)
        + QStringLiteral("\", \"selectionId\":\"") + QString::number(value.SelectionId)
        + QStringLiteral("\", \"handicap\":\"") + FormatDecimal2(value.Handicap)
        + QStringLiteral("\", \"side\":\"") + SideWord(value.Side) + QStringLiteral("\", ") + order
        + QLatin1Char('}');
}

// Bets holds one encoded place instruction a line. The customer reference is optional and is left
// out when empty.
QString PlaceOrdersRequest(int AExchangeId, int AMarketId, const QString& Bets, int* decoded,
                           const QString& customerRef)
{
    QString request = BetsRequestOf<TPlaceInstruction>(AExchangeId, AMarketId, Bets,
                                                       DecodePlaceInstruction, PlaceInstructionJson,
                                                       decoded);
    if (!customerRef.isEmpty()) {
        // Reopens the finished object by cutting its closing brace, adds the member and closes it
        // again. The reference goes through JsonQuote because, unlike the fixed words, it is the
        // caller's text.
        request.chop(1);
        request += QStringLiteral(", \"customerRef\":") + JsonQuote(customerRef) + QLatin1Char('}');
    }
    return request;
}

// Without a sizeReduction the exchange cancels all that is still unmatched of the bet, so the
// member is written only for a size above Tolerance.
QString CancelInstructionJson(const TCancelInstruction& value)
{
    QString text = QStringLiteral("{\"betId\":") + JsonQuote(RecordId(value.BetId));
    if (value.SizeReduction > Tolerance)
        text += QStringLiteral(", \"sizeReduction\":") + FormatDecimal2(value.SizeReduction);
    return text + QLatin1Char('}');
}

QString CancelOrdersRequest(int AExchangeId, int AMarketId, const QString& BetIds, int* decoded)
{
    return BetsRequestOf<TCancelInstruction>(AExchangeId, AMarketId, BetIds, DecodeCancelInstruction,
                                             CancelInstructionJson, decoded);
}

// Only the persistence can be changed this way; a new price goes through ReplaceInstructionJson.
QString UpdateInstructionJson(const TUpdateInstruction& value)
{
    return QStringLiteral("{\"betId\":") + JsonQuote(RecordId(value.BetId))
        + QStringLiteral(", \"newPersistenceType\":\"") + PersistenceTypeWord(value.NewPersistence)
        + QStringLiteral("\"}");
}

QString UpdateOrdersRequest(int AExchangeId, int AMarketId, const QString& Instructions,
                            int* decoded)
{
    return BetsRequestOf<TUpdateInstruction>(AExchangeId, AMarketId, Instructions,
                                             DecodeUpdateInstruction, UpdateInstructionJson, decoded);
}

// Carries the new price but no size: on the exchange a replace cancels the unmatched rest and
// places it again at that price.
QString ReplaceInstructionJson(const TReplaceInstruction& value)
{
    return QStringLiteral("{\"betId\":") + JsonQuote(RecordId(value.BetId))
        + QStringLiteral(", \"newPrice\":") + FormatDecimal2(value.NewPrice) + QLatin1Char('}');
}

QString ReplaceOrdersRequest(int AExchangeId, int AMarketId, const QString& AReplaceBetsReq,
                             int* decoded)
{
    return BetsRequestOf<TReplaceInstruction>(AExchangeId, AMarketId, AReplaceBetsReq,
                                              DecodeReplaceInstruction, ReplaceInstructionJson,
                                              decoded);
}

// ---- Market-data adapters ----

qint64 Cents(double amount)
{
    // Exact halves to the even cent, as the default rounding mode does.
    const double cents = std::nearbyint(amount * 100);
    // Keeps the cast to qint64 in range. It also bounds the sum in FindVoidedRun, which holds at
    // most the target plus one newly added size, here no more than 2e15.
    constexpr double limit = 1e15;
    return static_cast<qint64>(std::clamp(cents, -limit, limit));
}

// Looks for neighbouring sizes that add up to target exactly. When several runs do, the last one
// found is returned: for sizes 200, 300, 500 and target 500, the run 0 to 1 is found first and
// then replaced by 2 to 2. The target must be positive, as with a negative one the inner loop
// would run past the end. If nothing fits, first and last stay unchanged.
bool FindVoidedRun(const std::vector<qint64>& cents, qint64 target, std::size_t& first, std::size_t& last)
{
    // Every size is positive, so a run's sum only grows with its end: one
    // pass, the start following the end, meets every run that adds up, in
    // the order of their starts. The sum never passes twice the target.
    bool found = false;
    qint64 sum = 0;
    std::size_t begin = 0;
    for (std::size_t end = 0; end < cents.size(); ++end) {
        sum += cents[end];
        // Drops sizes from the front until the sum no longer exceeds the target. A single size
        // larger than the target is dropped too, which leaves an empty run with sum 0.
        while (sum > target)
            sum -= cents[begin++];
        if (sum == target && begin <= end) {
            first = begin;
            last = end;
            found = true;
        }
    }
    return found;
}

// Works out which matches of a bet make up its voided size and returns their ids. It looks only
// for matches that follow each other in id order and add up to the cent; if there is no such run,
// the list is empty.
QStringList FindVoidedMatches(const QString& betId, const QList<TMatchPart>& matches,
                              double voidedSize)
{
    const qint64 target = Cents(voidedSize);
    // FindVoidedRun needs a positive target, so a size that rounds to zero cents ends here.
    if (target <= 0)
        return {};
    struct TPart {
        QString MatchId;
        qint64 Cents;
    };
    std::vector<TPart> parts;
    const QString id = betId.trimmed();
    // Keeps the matches of this bet only, and of those only sizes of at least one cent after
    // rounding; the search relies on every size being positive.
    for (const TMatchPart& match : matches)
        if (match.BetId.trimmed() == id)
            if (const qint64 cents = Cents(match.Size); cents > 0)
                parts.push_back({match.MatchId.trimmed(), cents});
    // The ids are compared as text, so "10" comes before "9". Matches with equal ids stay in the
    // order they were given.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const TPart& a, const TPart& b) { return a.MatchId < b.MatchId; });
    // Parallel to parts, so the indexes found in the sizes are also valid for the ids. It must be
    // built after the sort.
    std::vector<qint64> cents;
    cents.reserve(parts.size());
    for (const TPart& part : parts)
        cents.push_back(part.Cents);
    std::size_t first = 0;
    std::size_t last = 0;
    QStringList ids;
    if (FindVoidedRun(cents, target, first, last))
        for (std::size_t i = first; i <= last; ++i)
            ids << parts[i].MatchId;
    return ids;
}

// One line for each active runner, holding its id, handicap and traded volumes. Runners with any
// other status are left out.
QString ConvertMarketTradedVolume(const QByteArray& answer)
{
    QStringList records;
    ForEachRunner(JsonParse(answer), [&](const json&, const json& runner) {
        if (JsonTextAt(runner, "status").trimmed() == QLatin1String("ACTIVE"))
            records << EncodeTradedVolumeRunner(TradedVolumeRecordOf(runner));
    });
    return JoinRecordLines(records);
}

// Gives the traded volume of one runner as price and size lines, in the order of the answer. The
// result is empty if the runner is not there or is not active.
QString ConvertRunnerTradedVolume(const QByteArray& answer, qint64 ASelectionId, double AHandicap)
{
    QStringList lines;
    // The walk goes on after a hit, so this flag keeps a second matching runner from adding its
    // prices to the same list.
    bool done = false;
    ForEachRunner(JsonParse(answer), [&](const json&, const json& runner) {
        if (done || JsonTextAt(runner, "status").trimmed() != QLatin1String("ACTIVE")
            || !IsRunnerOf(runner, ASelectionId, AHandicap))
            return;
        done = true;
        for (const TPriceSize& volume : PriceSizes(JsonMember(runner, "ex"), "tradedVolume"))
            lines << TRecordWriter(u';', false).Number(volume.Price).Number(volume.Size).Result();
    });
    return JoinRecordLines(lines);
}

// Joins five separate price lists of one runner into one line a price, from the lowest price up.
QString ConvertMarketDepth(const QByteArray& answer, qint64 ASelectionId, double AHandicap)
{
    QStringList lines;
    ForEachRunner(JsonParse(answer), [&](const json&, const json& runner) {
        const QString status = JsonTextAt(runner, "status").trimmed();
        // Passing true admits settled runners whatever the market's own state, so the depth of a
        // finished race can still be read. Removed runners stay out.
        if (!IsWrittenRunner(status, true) || !IsRunnerOf(runner, ASelectionId, AHandicap))
            return;
        std::vector<TAvailInfoLine> entries;
        // Merges one list into the rows gathered so far; the member pointer says which column it
        // fills. If 3.0 is offered with 10 and has 40 traded, both amounts end up in the same row.
        // A price repeated within one list overwrites its earlier amount instead of adding to it.
        auto gather = [&](const json& owner, const char* key, double TAvailInfoLine::*amount) {
            for (const TPriceSize& level : PriceSizes(owner, key)) {
                // Prices on the exchange lie at least 0.01 apart, so Tolerance joins equal prices
                // without merging neighbours.
                auto entry = std::find_if(entries.begin(), entries.end(), [&](const TAvailInfoLine& e) {
                    return std::fabs(e.Price - level.Price) < Tolerance;
                });
                if (entry == entries.end()) {
                    entries.push_back(TAvailInfoLine{});
                    // Taken again after push_back, which may have moved the rows and made the old
                    // iterator invalid.
                    entry = entries.end() - 1;
                    entry->Price = level.Price;
                }
                (*entry).*amount = level.Size;
            }
        };
        const json& ex = JsonMember(runner, "ex");
        const json& sp = JsonMember(runner, "sp");
        gather(ex, "availableToBack", &TAvailInfoLine::ToBack);
        gather(ex, "availableToLay", &TAvailInfoLine::ToLay);
        gather(sp, "backStakeTaken", &TAvailInfoLine::SPBackStakeTaken);
        gather(sp, "layLiabilityTaken", &TAvailInfoLine::SPLayLiabilityTaken);
        gather(ex, "tradedVolume", &TAvailInfoLine::TradedVolume);
        // Needed because the rows stand in the order in which the five lists first named their
        // prices.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TAvailInfoLine& a, const TAvailInfoLine& b) { return a.Price < b.Price; });
        for (const TAvailInfoLine& entry : entries)
            lines << EncodeAvailInfoLine(entry);
    });
    return JoinRecordLines(lines);
}

// The answer does not say which exchange it came from, so that field is filled from the argument.
QString ConvertEventTypes(const QByteArray& answer, int AExchangeId)
{
    return ConvertList(answer, [&](const json& element, TRecordWriter& w) {
        const json& eventType = JsonMember(element, "eventType");
        w.FreeText(JsonTextAt(eventType, "id").trimmed())
            .FreeText(JsonTextAt(eventType, "name"))
            .Int(AExchangeId)
            .Int(JsonIdAt(element, "marketCount"));
    });
}

QString ConvertEvents(const QByteArray& answer)
{
    // The event's details lie in a nested object, but the market count belongs to the element
    // around it. The opening date is passed on as the text received, without conversion.
    return ConvertList(answer, [](const json& element, TRecordWriter& w) {
        const json& event = JsonMember(element, "event");
        w.FreeText(JsonTextAt(event, "id").trimmed())
            .FreeText(JsonTextAt(event, "name"))
            .FreeText(JsonTextAt(event, "countryCode"))
            .FreeText(JsonTextAt(event, "timezone"))
            .FreeText(JsonTextAt(event, "venue"))
            .FreeText(JsonTextAt(event, "openDate"))
            .Int(JsonIdAt(element, "marketCount"));
    });
}

QString ConvertCompetitions(const QByteArray& answer)
{
    return ConvertList(answer, [](const json& element, TRecordWriter& w) {
        const json& competition = JsonMember(element, "competition");
        // The region and the market count are read from the outer element, and only the id and
        // name from the competition itself.
        w.FreeText(JsonTextAt(competition, "id").trimmed())
            .FreeText(JsonTextAt(competition, "name"))
            .FreeText(JsonTextAt(element, "competitionRegion"))
            .Int(JsonIdAt(element, "marketCount"));
    });
}

QString ConvertCountries(const QByteArray& answer)
{
    return ConvertList(answer, [](const json& element, TRecordWriter& w) {
        w.FreeText(JsonTextAt(element, "countryCode"))
            .Int(JsonIdAt(element, "marketCount"));
    });
}

// Does not go through ConvertList because EncodeMarketTypeItem builds the whole line itself; the
// handling of odd answers is the same.
QString ConvertMarketTypes(const QByteArray& answer)
{
    const json doc = JsonParse(answer);
    if (!doc.is_array())
        return {};
    QStringList lines;
    for (const json& element : doc)
        if (element.is_object())
            lines << EncodeMarketTypeItem(
                JsonTextAt(element, "marketType"),
                JsonInt32(JsonIdAt(element, "marketCount"), "marketCount"));
    return JoinRecordLines(lines);
}

// ---- Bet report adapters ----

namespace {

// A place report together with the status and error code of its instruction. ConvertReplaceReport
// needs the status to tell whether the placing half succeeded.
struct TPlaceInstructionRead {
    QString Status;
    QString ErrorCode;
    TPlaceReport Report;
};

// What the exchange says about one cancellation. It has no price or side; ConvertCancelReport
// takes those from the instructions that were sent.
struct TCancelInstructionRead {
    QString Status;
    QString ErrorCode;
    QString BetId;
    double SizeCancelled = 0;
};

bool IsWord(const QString& text, const char* word)
{
    return text.trimmed().compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Combines the outcome, which stands in the report itself, with the order, which the exchange
// repeats under "instruction". Raises if that object is missing, if the side, persistence or order
// type is unknown, or if the order's own sub-object is absent.
TPlaceInstructionRead ReadPlaceInstructionReport(const json& element)
{
    TPlaceInstructionRead read;
    read.Status = JsonTextAt(element, "status");
    read.ErrorCode = JsonTextAt(element, "errorCode");
    TPlaceReport& r = read.Report;
    r.BetId = JsonTextAt(element, "betId").trimmed();
    r.AveragePriceMatched = JsonNumberAt(element, "averagePriceMatched");
    r.SizeMatched = JsonNumberAt(element, "sizeMatched");
    const json* instruction = JsonFind(element, "instruction");
    if (!instruction || !instruction->is_object())
        EBFAPIException::Raise(QStringLiteral("Invalid Place Instruction Report."));
    r.SelectionId = JsonIdAt(*instruction, "selectionId");
    r.Handicap = JsonNumberAt(*instruction, "handicap");
    const QString orderType = JsonTextAt(*instruction, "orderType");
    r.Side = SideToBidType(JsonTextAt(*instruction, "side"));
    // The return type is spelled out so that the caller gets a reference into element; a deduced
    // one would copy the sub-object.
    auto order = [&](const char* key) -> const json& {
        const json* member = JsonFind(*instruction, key);
        if (!member || !member->is_object())
            EBFAPIException::Raise(QStringLiteral("Invalid Place Instruction Report (%1)").arg(orderType));
        return *member;
    };
    // The order type decides which sub-object is read and which fields are filled. Limit orders
    // have size, price and persistence. On-close orders have a liability instead of a size and no
    // persistence in the answer, hence the fixed bpNone.
    if (IsWord(orderType, "LIMIT")) {
        const json& limit = order("limitOrder");
        r.Category = bcE;
        r.Size = JsonNumberAt(limit, "size");
        r.Price = JsonNumberAt(limit, "price");
        r.Persistence = PersistenceTypeToPersistence(JsonTextAt(limit, "persistenceType"));
    } else if (IsWord(orderType, "MARKET_ON_CLOSE")) {
        const json& onClose = order("marketOnCloseOrder");
        r.Category = bcMoC;
        r.Persistence = bpNone;
        r.BSPLiability = JsonNumberAt(onClose, "liability");
    } else if (IsWord(orderType, "LIMIT_ON_CLOSE")) {
        const json& onClose = order("limitOnCloseOrder");
        r.Category = bcLoC;
        r.Persistence = bpNone;
        r.BSPLiability = JsonNumberAt(onClose, "liability");
        r.Price = JsonNumberAt(onClose, "price");
    } else {
        EBFAPIException::Raise(QStringLiteral("Unknown Order Type (%1)").arg(orderType));
    }
    return read;
}

// The bet id comes from the repeated instruction, not from the report around it, so a report
// without an instruction cannot be assigned to a bet and raises.
TCancelInstructionRead ReadCancelInstructionReport(const json& element)
{
    TCancelInstructionRead read;
    read.Status = JsonTextAt(element, "status");
    read.ErrorCode = JsonTextAt(element, "errorCode");
    read.SizeCancelled = JsonNumberAt(element, "sizeCancelled");
    const json* instruction = JsonFind(element, "instruction");
    if (!instruction || !instruction->is_object())
        EBFAPIException::Raise(QStringLiteral("Invalid Cancel Instruction Report."));
    read.BetId = JsonTextAt(*instruction, "betId").trimmed();
    return read;
}

bool IsSuccess(const QString& status)
{
    // An exact comparison without trimming or ignoring case, unlike IsWord. Any other status, an
    // empty one included, counts as failure.
    return status == QLatin1String("SUCCESS");
}

// The instruction reports of an execution report after its status check;
// nullptr when the answer is no JSON object or has no list of them.
const json* InstructionReports(const json& doc, const QByteArray& answer)
{
    if (!doc.is_object())
        return nullptr;
    // Has to come before the list is looked at, so that an error of the whole request is raised
    // and not returned as an empty result.
    TBetfairAPI::RaiseReportError(QString::fromUtf8(answer));
    const json* reports = JsonFind(doc, "instructionReports");
    // The pointer leads into doc, so callers must keep their parsed document alive while they go
    // through the reports.
    return reports && reports->is_array() ? reports : nullptr;
}

} // namespace

// Writes one line for each instruction report, in the order of the answer. The status and error
// code of a single instruction do not enter the line; an element that is no object raises.
QString ConvertPlaceReport(const QByteArray& answer)
{
    const json doc = JsonParse(answer);
    const json* reports = InstructionReports(doc, answer);
    if (!reports)
        return {};
    QStringList lines;
    for (const json& element : *reports) {
        if (!element.is_object())
            EBFAPIException::Raise(QStringLiteral("Place Instruction Report is not Assigned."));
        lines << EncodePlaceReport(ReadPlaceInstructionReport(element).Report);
    }
    return JoinRecordLines(lines);
}

// BetIds must be the same record text that the cancel request was built from, because the price
// and side of each bet are looked up there.
QString ConvertCancelReport(const QByteArray& answer, const QString& BetIds)
{
    const json doc = JsonParse(answer);
    const json* reports = InstructionReports(doc, answer);
    if (!reports)
        return {};
    const QList<TCancelInstruction> sent
        = DecodeRecordLines<TCancelInstruction>(BetIds, DecodeCancelInstruction);
    QStringList lines;
    for (const json& element : *reports) {
        if (!element.is_object())
            EBFAPIException::Raise(QStringLiteral("Cancel Instruction Report is not Assigned."));
        const TCancelInstructionRead read = ReadCancelInstructionReport(element);
        // Matched by bet id and not by position, so the order of the reports does not matter.
        // RecordId gives the sent id the same form it had in the request.
        const auto line = std::find_if(sent.begin(), sent.end(), [&](const TCancelInstruction& i) {
            return RecordId(i.BetId) == read.BetId;
        });
        // A report on a bet that was not in the request has no price or side to write, so the
        // conversion stops with an exception.
        if (line == sent.end())
            EBFAPIException::Raise(QStringLiteral("Unable to find bet info"));
        TCancelReport report;
        report.BetId = read.BetId;
        // A failed cancellation still gets its line, with Success false and the error code, unlike
        // a failed replacement below.
        report.Success = IsSuccess(read.Status);
        report.ErrorCode = read.ErrorCode.trimmed();
        report.Price = line->Price;
        report.SizeCancelled = read.SizeCancelled;
        report.Side = line->Side;
        lines << EncodeCancelReport(report);
    }
    return JoinRecordLines(lines);
}

// One line for each instruction, failed ones included. The new persistence is read from the
// instruction repeated in the answer, and an unknown word there throws.
QString ConvertUpdateReport(const QByteArray& answer)
{
    const json doc = JsonParse(answer);
    const json* reports = InstructionReports(doc, answer);
    if (!reports)
        return {};
    QStringList lines;
    for (const json& element : *reports) {
        if (!element.is_object())
            EBFAPIException::Raise(QStringLiteral("Update Instruction Report is not Assigned."));
        TUpdateReport report;
        report.Success = IsSuccess(JsonTextAt(element, "status"));
        report.ErrorCode = JsonTextAt(element, "errorCode").trimmed();
        const json* instruction = JsonFind(element, "instruction");
        if (!instruction || !instruction->is_object())
            EBFAPIException::Raise(QStringLiteral("Invalid Update Instruction Report."));
        report.BetId = JsonTextAt(*instruction, "betId").trimmed();
        report.NewPersistence
            = PersistenceTypeToPersistence(JsonTextAt(*instruction, "newPersistenceType"));
        lines << EncodeUpdateReport(report);
    }
    return JoinRecordLines(lines);
}

// Reports only replacements whose cancel and place halves both went through. A missing half is
// skipped quietly, but a half that is present without its instruction raises from the read
// functions.
QString ConvertReplaceReport(const QByteArray& answer)
{
    const json doc = JsonParse(answer);
    const json* reports = InstructionReports(doc, answer);
    if (!reports)
        return {};
    QStringList lines;
    for (const json& element : *reports) {
        // A replacement that failed in any part leaves nothing to report,
        // whatever else its report holds.
        if (!element.is_object() || !IsSuccess(JsonTextAt(element, "status")))
            continue;
        const json* cancelPart = JsonFind(element, "cancelInstructionReport");
        const json* placePart = JsonFind(element, "placeInstructionReport");
        if (!cancelPart || !placePart || !cancelPart->is_object() || !placePart->is_object())
            continue;
        const TCancelInstructionRead cancel = ReadCancelInstructionReport(*cancelPart);
        const TPlaceInstructionRead place = ReadPlaceInstructionReport(*placePart);
        // The halves have statuses of their own, so both are checked besides that of the whole
        // report.
        if (!IsSuccess(cancel.Status) || !IsSuccess(place.Status))
            continue;
        TReplaceReport report;
        // The new bet and its order come from the placing half; the old id and the cancelled size
        // below come from the other.
        report.NewBetId = place.Report.BetId;
        report.SelectionId = place.Report.SelectionId;
        report.Handicap = place.Report.Handicap;
        report.Side = place.Report.Side;
        report.Price = place.Report.Price;
        report.Size = place.Report.Size;
        report.AveragePriceMatched = place.Report.AveragePriceMatched;
        report.SizeMatched = place.Report.SizeMatched;
        report.CancelledBetId = cancel.BetId;
        report.SizeCancelled = cancel.SizeCancelled;
        lines << EncodeReplaceReport(report);
    }
    return JoinRecordLines(lines);
}

// Turns two known error texts into advice for the user; any other message comes back unchanged, as
// does one whose bets do not fit the advice. Bets is the record text of the failed request.
QString ExplainPlaceError(const QString& message, const QString& Bets)
{
    const QStringList lines = SplitRecordLines(Bets);
    TPlaceInstruction first;
    // Fills first as a side effect, so it must have returned true before first is read; the
    // conditions below call it ahead of those reads. The catch keeps a decoding failure from
    // replacing the error that is being explained.
    auto decodesFirst = [&] {
        try {
            return !lines.isEmpty() && DecodePlaceInstruction(lines.first(), first);
        } catch (const Exception&) {
            return false;
        }
    };
    if (message == QLatin1String("BET_ACTION_ERROR (INVALID_PERSISTENCE_TYPE)")) {
        // Only the first bet is looked at. The advice makes sense for the two persistence values
        // that can be refused, so others keep the original text.
        if (!decodesFirst() || (first.Persistence != bpIP && first.Persistence != bpSP))
            return message;
        const QString keep = QStringLiteral("\"Keep\"");
        const QString takeSP = QStringLiteral("\"Take SP\"");
        // Translated with its placeholders still in it, so the text looked up is the same
        // whichever option is filled in afterwards.
        const QString format = TranslateText(QStringLiteral(
            "This market does not allow you to place %1 bets. Select \"Cancel\" (or %2) using the "
            "\"At In-Play\" option at the top of the main window and try again."));
        // The refused option goes in first and the other is offered as the alternative: a bpIP bet
        // reads "Keep" bets, with "Take SP" in the brackets.
        return first.Persistence == bpIP ? format.arg(keep, takeSP) : format.arg(takeSP, keep);
    }
    if (message == QLatin1String("BET_ACTION_ERROR (INVALID_BET_SIZE)")) {
        // With several bets the message does not tell which one was too small, so only a single
        // on-close bet is explained; ordinary limit bets are left alone.
        if (lines.size() != 1 || !decodesFirst() || first.Category == bcE)
            return message;
        const QString currency = GetAccountCurrencyCode();
        // The minimum of a lay bet at the starting price is a liability and that of a back bet a
        // stake, so the two get different texts and figures.
        if (first.Side == btLay) {
            QString sign;
            double minBetSize = 0;
            double minBSPLiability = 0;
            double rate = 0;
            // Of the values filled in here only the minimum liability is used. For an unknown
            // currency there is no figure to quote, so the original message stays.
            if (!FindCurrencyInfo(currency, sign, minBetSize, minBSPLiability, rate))
                return message;
            return TranslateText(QStringLiteral("Make sure the stake liability is equal to or greater than %1."))
                .arg(FormatDecimal2(minBSPLiability) + QLatin1Char(' ') + currency);
        }
        return TranslateText(QStringLiteral(
                                 "Make sure the stake size is equal to or greater than the minimum "
                                 "allowed stake size of %1."))
            .arg(FormatDecimal2(GetAccountMinBetSize()) + QLatin1Char(' ') + currency);
    }
    return message;
}
