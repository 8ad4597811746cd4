/*
 * Feeds hand-written record lines and exchange answers to the request builders and answer
 * converters and checks what comes out. Requests are compared as whole JSON texts, so member order
 * and spacing count. Answers go from JSON to separated record lines, which are compared as they
 * stand or read back with the program's own decoders, so that writer and reader must agree.
 * DepthAnswer and CatalogueAnswer serve several tests each, so changing a value there shifts
 * expectations in more than one place.
 */
#include <exchange/api_adapters.h>
#include <exchange/bf_api_exception.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/exception.h>
#include <model/market_records.h>
#include <model/record_fields.h>
#include <tests/exchange/market_book_answer_fixture.h>
#include <tests/exchange/raises_fixture.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// Takes a std::string so that answers put together from pieces can be passed as well as plain
// literals.
QByteArray B(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// Expected dates are parsed from ISO text at run time instead of being written as numbers, so they
// follow whatever the parser does with the time zone of the machine.
TDateTime Utc(const char* iso)
{
    return ParseISODateTimeLocal(Q(iso));
}

// ---- request templates -------------------------------------------------------

struct TRequestCase {
    // Printed with a failure, to tell which row of the table differed.
    const char* Name;
    // Built while the table is set up, so a builder that throws ends the test before the first row
    // is compared.
    QString Actual;
    const char* Expected;
};

// After exchange and market id, MarketPricesRequest takes the simulated flag, the matched-since
// date, the virtualise flag, the traded flag and the depth. A simulated request carries no order
// part, so its date is dropped even when one is given. The traded flag adds EX_TRADED, and
// virtualise is sent as a quoted word, not as a JSON boolean.
TEST(ApiRequests, MarketDataTemplatesAreSentExactly)
{
    // The quarter second matters: the date goes from text to TDateTime and back, and must come out
    // as .250Z again.
    const TDateTime since = Utc("2024-03-05T14:30:00.250Z");
    // A date of 0 or of 1.0 counts as no date and leaves matchedSince out, which asks for the
    // matches of any time. Both price builders and MarketOrdersRequest are checked with and
    // without a date.
    const TRequestCase cases[] = {
        {"catalogue", MarketCatalogueRequest(1, 123456789),
         R"({"filter":{"marketIds":["1.123456789"]}, "marketProjection":["COMPETITION", "EVENT", "EVENT_TYPE", "MARKET_START_TIME", "MARKET_DESCRIPTION", "RUNNER_DESCRIPTION", "RUNNER_METADATA"], "maxResults":1})"},
        {"prices simulated", MarketPricesRequest(1, 42, true, since, true, false, 3),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "EX_BEST_OFFERS"], "virtualise":"true", "exBestOffersOverrides":{"bestPricesDepth":3, "rollupModel":"STAKE"}}})"},
        {"prices live since", MarketPricesRequest(1, 42, false, since, false, true, 5),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "EX_BEST_OFFERS", "EX_TRADED"], "virtualise":"false", "exBestOffersOverrides":{"bestPricesDepth":5, "rollupModel":"STAKE"}}, "orderProjection":"ALL", "matchProjection":"NO_ROLLUP", "matchedSince":"2024-03-05T14:30:00.250Z"})"},
        {"prices live all", MarketPricesRequest(1, 42, false, 0, true, true, 1),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "EX_BEST_OFFERS", "EX_TRADED"], "virtualise":"true", "exBestOffersOverrides":{"bestPricesDepth":1, "rollupModel":"STAKE"}}, "orderProjection":"ALL", "matchProjection":"NO_ROLLUP"})"},
        {"prices live at 1.0 asks for all", MarketPricesRequest(1, 42, false, 1.0, true, false, 3),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "EX_BEST_OFFERS"], "virtualise":"true", "exBestOffersOverrides":{"bestPricesDepth":3, "rollupModel":"STAKE"}}, "orderProjection":"ALL", "matchProjection":"NO_ROLLUP"})"},
        {"complete simulated", CompleteMarketPricesRequest(1, 42, true, since, false, true),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "EX_ALL_OFFERS", "EX_TRADED"], "virtualise":"false"}})"},
        {"complete live since", CompleteMarketPricesRequest(1, 42, false, since, true, false),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "EX_ALL_OFFERS"], "virtualise":"true"}, "orderProjection":"ALL", "matchProjection":"NO_ROLLUP", "matchedSince":"2024-03-05T14:30:00.250Z"})"},
        {"complete live all", CompleteMarketPricesRequest(1, 42, false, 0, true, false),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "EX_ALL_OFFERS"], "virtualise":"true"}, "orderProjection":"ALL", "matchProjection":"NO_ROLLUP"})"},
        {"orders since", MarketOrdersRequest(1, 42, since),
         R"({"marketIds":["1.42"], "orderProjection":"ALL", "matchProjection":"NO_ROLLUP", "matchedSince":"2024-03-05T14:30:00.250Z"})"},
        {"orders all", MarketOrdersRequest(1, 42, 0),
         R"({"marketIds":["1.42"], "orderProjection":"ALL", "matchProjection":"NO_ROLLUP"})"},
        {"traded volume", MarketTradedVolumeRequest(1, 42),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["EX_BEST_OFFERS", "EX_TRADED"]}})"},
        {"depth", MarketDepthRequest(1, 42),
         R"({"marketIds":["1.42"], "priceProjection":{"priceData":["SP_AVAILABLE", "SP_TRADED", "EX_ALL_OFFERS", "EX_TRADED"]}})"},
    };
    // Both sides are compared as std::string so that a mismatch is printed as readable text.
    for (const auto& c : cases)
        EXPECT_EQ(c.Actual.toStdString(), std::string(c.Expected)) << c.Name;
}

// The category decides which order object is written and which numbers go into it. An exchange bet
// sends size and price, a market-on-close bet its liability alone, and a limit-on-close bet price
// and liability. In the limit-on-close row the stake of 9 is therefore missing from the text while
// 5.5 and 12.5 are there.
TEST(ApiRequests, PlaceInstructionsByCategory)
{
    // The members of the instruction are selection, price, size, side, handicap, persistence,
    // category and liability, in that order. The size 2.345 is sent as 2.35, rounded to cents.
    const TRequestCase cases[] = {
        {"exchange bet keeps", PlaceInstructionJson({47972, 2.5, 10, btBack, 0, bpIP, bcE, 0}),
         R"({"orderType":"LIMIT", "selectionId":"47972", "handicap":"0", "side":"BACK", "limitOrder":{"size":10, "price":2.5, "persistenceType":"PERSIST"}})"},
        {"exchange bet lapses", PlaceInstructionJson({7, 1.01, 2.345, btLay, -1.5, bpNone, bcE, 0}),
         R"({"orderType":"LIMIT", "selectionId":"7", "handicap":"-1.5", "side":"LAY", "limitOrder":{"size":2.35, "price":1.01, "persistenceType":"LAPSE"}})"},
        {"exchange bet takes SP", PlaceInstructionJson({7, 3, 4, btBack, 0, bpSP, bcE, 0}),
         R"({"orderType":"LIMIT", "selectionId":"7", "handicap":"0", "side":"BACK", "limitOrder":{"size":4, "price":3, "persistenceType":"MARKET_ON_CLOSE"}})"},
        {"market on close: price and stake not sent",
         PlaceInstructionJson({123, 4.4, 9, btLay, 0, bpNone, bcMoC, 20}),
         R"({"orderType":"MARKET_ON_CLOSE", "selectionId":"123", "handicap":"0", "side":"LAY", "marketOnCloseOrder":{"liability":20}})"},
        {"limit on close", PlaceInstructionJson({123, 5.5, 9, btBack, 0.5, bpNone, bcLoC, 12.5}),
         R"({"orderType":"LIMIT_ON_CLOSE", "selectionId":"123", "handicap":"0.5", "side":"BACK", "limitOnCloseOrder":{"price":5.5, "liability":12.5}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Actual.toStdString(), std::string(c.Expected)) << c.Name;
}

TEST(ApiRequests, BetRequestsSendEveryDecodedLineOfTheMarket)
{
    // Starts at a value no count can have, so a builder that left it unwritten would be noticed.
    int decoded = -1;
    const QString place = PlaceOrdersRequest(
        1, 100,
        Q("47972;2.5;10;B;0;IP;E;0\r\n1;2\r\n\r\n123;0;0;L;0;NONE;MOC;20"), &decoded);
    // Of the four lines, "1;2" has too few fields and the third is blank; both are passed over
    // without an error. The count tells the caller how many instructions really went into the
    // request.
    EXPECT_EQ(decoded, 2);
    EXPECT_EQ(place.toStdString(),
              R"({"marketId":"1.100", "instructions":[{"orderType":"LIMIT", "selectionId":"47972", "handicap":"0", "side":"BACK", "limitOrder":{"size":10, "price":2.5, "persistenceType":"PERSIST"}},{"orderType":"MARKET_ON_CLOSE", "selectionId":"123", "handicap":"0", "side":"LAY", "marketOnCloseOrder":{"liability":20}}]})");

    // An empty bet text still gives a well-formed request with an empty list, and the count is
    // written again: it goes from 2 to 0.
    EXPECT_EQ(PlaceOrdersRequest(1, 100, QString(), &decoded).toStdString(),
              R"({"marketId":"1.100", "instructions":[]})");
    EXPECT_EQ(decoded, 0);

    // The last field of a cancel line is the size to take off. At 0, or at 0.0005, which is less
    // than a cent, no sizeReduction is sent and the whole bet is cancelled; 2.5 is sent as it is.
    // An update line ends with the old and the new persistence, a replace line with the old and
    // the new price, and in both the new one is sent.
    const TRequestCase cases[] = {
        {"cancel all and part",
         CancelOrdersRequest(1, 7, Q(" 111 ;5;0;B;2;10;0\r\n222;5;0;L;2;10;2.5\r\n333;5;0;L;2;10;0.0005")),
         R"({"marketId":"1.7", "instructions":[{"betId":"111"},{"betId":"222", "sizeReduction":2.5},{"betId":"333"}]})"},
        {"update", UpdateOrdersRequest(1, 7, Q("111;5;0;B;2;10;NONE;IP\r\n222;5;0;L;2;10;IP;SP")),
         R"({"marketId":"1.7", "instructions":[{"betId":"111", "newPersistenceType":"PERSIST"},{"betId":"222", "newPersistenceType":"MARKET_ON_CLOSE"}]})"},
        {"replace", ReplaceOrdersRequest(1, 7, Q("111;E;NONE;5;0;B;10;0;2;2.02")),
         R"({"marketId":"1.7", "instructions":[{"betId":"111", "newPrice":2.02}]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Actual.toStdString(), std::string(c.Expected)) << c.Name;
}

TEST(ApiRequests, BetIdsCannotBreakOutOfTheirString)
{
    // The quote after the 1 would end the betId string if it were copied unchanged, and the rest
    // would be read as a sizeReduction member. The closing backslash would likewise swallow the
    // final quote of the string.
    TCancelInstruction cancel;
    cancel.BetId = Q(R"(1", "sizeReduction":99, "x":"\)");
    EXPECT_EQ(CancelInstructionJson(cancel).toStdString(),
              R"({"betId":"1\", \"sizeReduction\":99, \"x\":\"\\"})");
}

// A line with enough fields but a value that does not convert throws, unlike a short line, which
// is skipped. Here X is no side and abc is no selection id, and the caller gets no request text.
TEST(ApiRequests, AFieldThatDoesNotConvertStopsTheRequest)
{
    EXPECT_THROW(PlaceOrdersRequest(1, 1, Q("47972;2.5;10;X;0;IP;E;0")), EConvertError);
    EXPECT_THROW(CancelOrdersRequest(1, 1, Q("1;abc;0;B;2;10;0")), EConvertError);
}

// ---- words ----------------------------------------------------------------------

TEST(ApiWords, ReadIgnoringCaseAndBlanks)
{
    // MARKET_ON_CLOSE is both an order type and a persistence, so the same word gives bcMoC from
    // one reader and bpSP from the other.
    EXPECT_EQ(OrderTypeToCategory(Q(" limit ")), bcE);
    EXPECT_EQ(OrderTypeToCategory(Q("Market_On_Close")), bcMoC);
    EXPECT_EQ(OrderTypeToCategory(Q("LIMIT_ON_CLOSE")), bcLoC);
    EXPECT_EQ(PersistenceTypeToPersistence(Q("lapse")), bpNone);
    EXPECT_EQ(PersistenceTypeToPersistence(Q(" PERSIST")), bpIP);
    EXPECT_EQ(PersistenceTypeToPersistence(Q("MARKET_ON_CLOSE ")), bpSP);
    EXPECT_EQ(SideToBidType(Q("back")), btBack);
    EXPECT_EQ(SideToBidType(Q(" LAY ")), btLay);
    // The words the program sends must be read back as the value they were written for; a changed
    // word on one side alone fails here.
    for (TBetCategory c : {bcE, bcMoC, bcLoC})
        EXPECT_EQ(OrderTypeToCategory(OrderTypeWord(c)), c);
    for (TBetPersistence p : {bpNone, bpIP, bpSP})
        EXPECT_EQ(PersistenceTypeToPersistence(PersistenceTypeWord(p)), p);
}

// The side error quotes the word it read and is expected as EBFAPIException; the other two carry a
// fixed text and are expected as Exception.
TEST(ApiWords, UnknownWordsRaiseTheirTexts)
{
    EXPECT_RAISES(OrderTypeToCategory(Q("STOP")), Exception, "Unknown OrderType.");
    EXPECT_RAISES(PersistenceTypeToPersistence(Q("KEEP")), Exception, "Unknown PersistenceType.");
    EXPECT_RAISES(SideToBidType(Q("SIDEWAYS")), EBFAPIException, "Unknown Side (SIDEWAYS).");
}

TEST(ApiMarketIds, SplitAtTheFirstDot)
{
    int exchange = 0;
    int market = 0;
    SplitMarketId(Q("1.125818641"), exchange, market);
    EXPECT_EQ(exchange, 1);
    EXPECT_EQ(market, 125818641);
    EXPECT_EQ(MarketIdText(2, 77), Q("2.77"));
    EXPECT_THROW(SplitMarketId(Q("1125818641"), exchange, market), EConvertError);
    // Splitting at the first dot leaves "12.5" as the market part, which is no whole number.
    EXPECT_THROW(SplitMarketId(Q("1.12.5"), exchange, market), EConvertError);
}

// ---- voided matches -----------------------------------------------------------------

TEST(FindVoidedMatches, RunsOfMatchesAddingUpToTheVoidedSize)
{
    // The ids are deliberately not in order within a bet: m3 stands before m2 and x2 before x1. A
    // run is counted over the ids of one bet after trimming and sorting, not in the order of this
    // list.
    const QList<TMatchPart> matches = {
        {Q("B1"), Q("m1"), 4.00}, {Q("B1"), Q("m3"), 3.00}, {Q("B1"), Q("m2"), 6.00},
        {Q("B2"), Q("m0"), 6.00}, {Q(" B3 "), Q(" x2 "), 2.50}, {Q("B3"), Q("x1"), 2.50},
        {Q("B4"), Q("a"), 1.00},  {Q("B4"), Q("b"), 2.00},      {Q("B4"), Q("c"), 1.00},
        {Q("B4"), Q("d"), 2.00},  {Q("B5"), Q("e"), 1.00},      {Q("B5"), Q("f"), 1.00},
        {Q("B5"), Q("g"), 0.00},  {Q("B6"), Q("h"), 1.00},      {Q("B6"), Q("i"), -1.00},
        {Q("B6"), Q("j"), 1.00},
    };
    struct TCase {
        const char* Name;
        const char* BetId;
        double Voided;
        QStringList Expected;
    };
    // Sorted, B1 has m1 4, m2 6 and m3 3, so 9 is m2 with m3, while no run gives 5. In B4 a with
    // b, b with c, and c with d each give 3, and the last run is taken. For B6 the match of -1 is
    // dropped first, which makes h and j neighbours that add up to 2. Comparing in cents turns
    // 5.999999 into 600, where cutting off would give 599 and find nothing.
    const TCase cases[] = {
        {"one match of that size", "B1", 6.00, {Q("m2")}},
        {"run of consecutive ids", "B1", 9.00, {Q("m2"), Q("m3")}},
        {"other bet's match ignored", "B2", 4.00, {}},
        {"no run adds up", "B1", 5.00, {}},
        {"nothing voided", "B1", 0, {}},
        {"ids trimmed and sorted", "B3", 5.00, {Q("x1"), Q("x2")}},
        {"last candidate wins", "B4", 3.00, {Q("c"), Q("d")}},
        {"cents rounded, not truncated", "B1", 5.999999, {Q("m2")}},
        {"a match of no size is never voided", "B5", 2.00, {Q("e"), Q("f")}},
        {"a match of negative size is left out", "B6", 2.00, {Q("h"), Q("j")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindVoidedMatches(Q(c.BetId), matches, c.Voided), c.Expected) << c.Name;
}

// Two hundred orders of one bet with four thousand matches: each order's
// search is one pass, so the whole answer converts in a moment.
TEST(FindVoidedMatches, ManyOrdersOfOneBetWithManyMatches)
{
    constexpr int Orders = 200;
    constexpr int Matches = 4000;
    TBetTexts bets;
    // The converter looks for voided matches once per order, so the search runs 200 times over the
    // same long list.
    ConvertMarketOrders(VoidedMatchesAnswer(Orders, Matches), 0, bets);
    EXPECT_TRUE(bets.MatchedBets.isEmpty());
    EXPECT_TRUE(bets.UnmatchedBets.isEmpty());

    // Order k voided the last 1 + k % 6 matches of positive size.
    QStringList positiveIds;
    // Walks down from the last match, leaving out numbers divisible by 7, until it has the six ids
    // the largest order needs. With 4000 matches that passes over 3997 and gives m3993 to m3996,
    // m3998 and m3999; prepending keeps them in rising order.
    for (int match = Matches - 1; match >= 0 && positiveIds.size() < 6; --match)
        if (match % 7 != 0)
            positiveIds.prepend(QStringLiteral("m%1").arg(match, 4, 10, QLatin1Char('0')));
    QStringList expected;
    // Order 0 expects m3999, order 1 expects m3998 and m3999, order 5 expects the six ids, and
    // order 6 starts again with one. Over 200 orders that makes 33 times 21 plus 3, or 696 lines.
    for (int order = 0; order < Orders; ++order)
        expected += positiveIds.mid(positiveIds.size() - (1 + order % 6));
    QStringList voided;
    // Field 11, counted from 0, of a bet line holds the match id.
    for (const QString& line : bets.VoidedBets.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        voided << line.section(QLatin1Char(';'), 11, 11);
    EXPECT_EQ(voided.size(), expected.size());
    EXPECT_EQ(voided, expected);
}

// ---- market book -------------------------------------------------------------------

const char* const BookAnswer = R"([{
  "marketId":"1.42", "isMarketDataDelayed":false, "status":"OPEN", "betDelay":5,
  "bspReconciled":false, "complete":true, "inplay":true, "numberOfWinners":1,
  "numberOfRunners":4, "numberOfActiveRunners":2, "totalMatched":1234.567,
  "totalAvailable":99.5, "crossMatching":true, "runnersVoidable":false, "version":4294967301,
  "runners":[
    {"selectionId":11, "handicap":0.0, "status":"ACTIVE", "adjustmentFactor":12.5,
     "lastPriceTraded":2.02, "totalMatched":500.0,
     "sp":{"farPrice":1.9, "nearPrice":"2.1", "actualSP":"NaN"},
     "ex":{"availableToBack":[{"price":2.0,"size":30},{"price":1.98,"size":20},{"price":1.96,"size":10.5}],
           "availableToLay":[{"price":2.02,"size":7},{"price":2.04,"size":8}],
           "tradedVolume":[{"price":2.0,"size":100},{"price":2.02,"size":50.25}]}},
    {"selectionId":"22", "handicap":"-1.5", "status":"ACTIVE"},
    {"selectionId":33, "handicap":0, "status":"REMOVED", "adjustmentFactor":21.5,
     "removalDate":" 2024-03-05T12:00:00.000Z ", "ex":{"availableToBack":[{"price":3,"size":1}]}},
    {"selectionId":44, "handicap":0, "status":"WINNER"}
  ]}])";

// The answer mixes numbers and quoted numbers, as in "nearPrice":"2.1" and "handicap":"-1.5"; both
// forms must be read as the same kind of value.
TEST(ConvertMarketBook, PriceRecordsLadderAndHeader)
{
    TMarketBookTexts texts;
    ConvertMarketBook(B(BookAnswer), 0, texts);

    const QStringList prices = SplitRecordLines(texts.PriceData);
    // Four runners give two price lines. The removed one goes into the market header instead, and
    // the winner is not written while the market is open.
    ASSERT_EQ(prices.size(), 2);
    // The ladder runs from the lowest price to the highest, so the back offers come out in the
    // reverse of the answer's order, followed by the lay offers. A step has five parts, with a
    // back size in the second and a lay size in the third: 1.96 has 10.5 to back and 2.02 has 7 to
    // lay. The actualSP of "NaN" is written as 0.
    EXPECT_EQ(prices[0], Q("11;0;2.02;500;12.5;-1;1.9;2.1;0;ACTIVE;"
                           "1.96~10.5~0.0~0.0~0.0~1.98~20~0.0~0.0~0.0~2~30~0.0~0.0~0.0~"
                           "2.02~0.0~7~0.0~0.0~2.04~0.0~8~0.0~0.0"));
    TRunnerPriceRecord second;
    ASSERT_TRUE(DecodeRunnerPriceRecord(prices[1], second));
    EXPECT_EQ(second.SelectionId, 22);
    EXPECT_DOUBLE_EQ(second.Handicap, -1.5);
    // A runner without an ex member still gets a price line that decodes, with an empty ladder.
    EXPECT_EQ(second.Ladder, QString());

    // Traded volume keeps one line per written runner, price and size joined by a tilde and
    // entries by a bar. Runner 22 has no trades, so its list is empty but its line remains.
    EXPECT_EQ(texts.TradedVolume, Q("11;0;-1;-1;-1;2~100|2.02~50.25;\r\n22;-1.5;-1;-1;-1;;"));

    TMarketPricesHeader header;
    ASSERT_TRUE(DecodeMarketPricesHeader(texts.MarketInfo, header));
    EXPECT_EQ(header.ExchangeId, 1);
    EXPECT_EQ(header.MarketId, 42);
    EXPECT_FALSE(header.MarketDataDelayed);
    EXPECT_EQ(header.Status, Q("OPEN"));
    EXPECT_EQ(header.BetDelay, 5);
    EXPECT_FALSE(header.BspReconciled);
    EXPECT_TRUE(header.Complete);
    EXPECT_TRUE(header.Inplay);
    EXPECT_EQ(header.NumberOfWinners, 1);
    EXPECT_EQ(header.NumberOfRunners, 4);
    EXPECT_EQ(header.NumberOfActiveRunners, 2);
    // The answer has no last match time. It is written as the first day of year 1, and the decoder
    // turns that back into 0.
    EXPECT_EQ(header.LastMatchTime, 0);
    EXPECT_TRUE(texts.MarketInfo.contains(Q(";0001-01-01T00:00:00.000Z;")));
    // The total of 1234.567 is rounded to two decimals on the way into the record.
    EXPECT_DOUBLE_EQ(header.TotalMatched, 1234.57);
    EXPECT_DOUBLE_EQ(header.TotalAvailable, 99.5);
    EXPECT_TRUE(header.CrossMatching);
    EXPECT_FALSE(header.RunnersVoidable);
    // This is 2 to the power of 32 plus 5, so a version held in 32 bits would come back as 5.
    EXPECT_EQ(header.Version, 4294967301LL);
    const auto removed = DecodeRemovedRunners(header.RemovedRunners);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].SelectionId, 33);
    EXPECT_DOUBLE_EQ(removed[0].AdjustmentFactor, 21.5);
    // The date stands between blanks in the answer, which must be trimmed before it is parsed.
    EXPECT_EQ(removed[0].RemovalDate, Utc("2024-03-05T12:00:00.000Z"));
}

// In a closed market the winner, loser and placed runners are written along with the active one,
// while the removed and the hidden runner are left out. That leaves ids 1, 2, 3 and 6, in the
// answer's order.
TEST(ConvertMarketBook, ClosedMarketWritesSettledRunnersOnly)
{
    const char* answer = R"([{"marketId":"1.42", "status":"CLOSED", "runners":[
        {"selectionId":1, "status":"WINNER"}, {"selectionId":2, "status":"LOSER"},
        {"selectionId":3, "status":"PLACED"}, {"selectionId":4, "status":"REMOVED"},
        {"selectionId":5, "status":"HIDDEN"}, {"selectionId":6, "status":"ACTIVE"}]}])";
    TMarketBookTexts texts;
    ConvertMarketBook(B(answer), 0, texts);
    QList<int> ids;
    QList<TRunnerStatus> statuses;
    for (const QString& line : SplitRecordLines(texts.PriceData)) {
        TRunnerPriceRecord record;
        ASSERT_TRUE(DecodeRunnerPriceRecord(line, record));
        ids << record.SelectionId;
        statuses << record.Status;
    }
    EXPECT_EQ(ids, (QList<int>{1, 2, 3, 6}));
    EXPECT_EQ(statuses, (QList<TRunnerStatus>{rsWinner, rsLoser, rsPlaced, rsActive}));
    // The traded volume follows the same choice of runners as the prices.
    EXPECT_EQ(SplitRecordLines(texts.TradedVolume).size(), 4);

    // The same runners in an open market: only the active one.
    TMarketBookTexts open;
    // Nothing but the market status is changed, so the drop from four lines to one comes from that
    // word alone.
    ConvertMarketBook(B(QString::fromUtf8(answer)
                            .replace(Q("\"CLOSED\""), Q("\"OPEN\""))
                            .toStdString()),
                      0, open);
    EXPECT_EQ(SplitRecordLines(open.PriceData).size(), 1);
}

TEST(ConvertMarketBook, AnswersThatAreNoArrayEmptyEveryText)
{
    for (const char* answer : {"", "{}", "not json", "{\"marketId\":\"1.2\"}"}) {
        TMarketBookTexts texts;
        // The texts start out filled, so a converter that gave up early without clearing them
        // would leave old data behind and fail here.
        texts.PriceData = texts.MarketInfo = texts.VoidedBets = Q("stale");
        ConvertMarketBook(B(answer), 0, texts);
        EXPECT_TRUE(texts.PriceData.isEmpty()) << answer;
        EXPECT_TRUE(texts.MarketInfo.isEmpty()) << answer;
        EXPECT_TRUE(texts.VoidedBets.isEmpty()) << answer;
    }
}

// With two markets in one answer the runner lines of both are collected, but the header is
// overwritten by each market in turn, so market 20 with its SUSPENDED status is what remains.
TEST(ConvertMarketBook, TheLastMarketGivesTheHeaderAndAllGiveRunners)
{
    const char* answer = R"([
        {"marketId":"1.10", "status":"OPEN", "runners":[{"selectionId":1, "status":"ACTIVE"}]},
        {"marketId":"1.20", "status":"SUSPENDED", "runners":[{"selectionId":2, "status":"ACTIVE"}]}])";
    TMarketBookTexts texts;
    ConvertMarketBook(B(answer), 0, texts);
    TMarketPricesHeader header;
    ASSERT_TRUE(DecodeMarketPricesHeader(texts.MarketInfo, header));
    EXPECT_EQ(header.MarketId, 20);
    EXPECT_EQ(header.Status, Q("SUSPENDED"));
    EXPECT_EQ(SplitRecordLines(texts.PriceData).size(), 2);
}

// ---- orders ------------------------------------------------------------------------

std::string OrdersAnswer(const std::string& orders, const std::string& matches)
{
    // Both arguments are put in without quotes, so each must be the text of a JSON array. The
    // runner's id and handicap are quoted, so the tests built on this also read 77 and 0.5 from
    // texts.
    return R"([{"marketId":"1.42", "status":"OPEN", "runners":[{"selectionId":"77", "handicap":"0.5", "status":"ACTIVE", "orders":)"
        + orders + R"(, "matches":)" + matches + "}]}]";
}

QList<TBetLine> Lines(const QString& text)
{
    return DecodeBetLines(text);
}

TEST(ConvertMarketOrders, UnmatchedPartsByOrderType)
{
    // Order 1 has 10 left. Order 2 has 0.0005 left, less than a cent, and counts as fully matched.
    // Order 3 has no size left but an unmatched liability of 20, which is enough for a line. Order
    // 4 has a liability too, but 3 of it is already matched, and it gives none.
    const std::string orders = R"([
        {"betId":" 1 ", "orderType":"LIMIT", "persistenceType":"PERSIST", "side":"BACK", "price":2.5,
         "sizeMatched":0, "sizeRemaining":"10", "placedDate":"2024-03-05T10:00:00.000Z", "bspLiability":0},
        {"betId":"2", "orderType":"LIMIT", "persistenceType":"LAPSE", "side":"LAY", "price":3,
         "sizeMatched":5, "sizeRemaining":0.0005},
        {"betId":"3", "orderType":"MARKET_ON_CLOSE", "side":"LAY", "price":0, "sizeMatched":0,
         "sizeRemaining":0, "bspLiability":20},
        {"betId":"4", "orderType":"LIMIT_ON_CLOSE", "side":"BACK", "price":4, "sizeMatched":3,
         "sizeRemaining":0, "bspLiability":5}])";
    TBetTexts texts;
    ConvertMarketOrders(B(OrdersAnswer(orders, "[]")), 0, texts);
    const auto unmatched = Lines(texts.UnmatchedBets);
    ASSERT_EQ(unmatched.size(), 2);
    EXPECT_EQ(unmatched[0].BetId, Q("1"));
    EXPECT_EQ(unmatched[0].SelectionId, 77);
    EXPECT_DOUBLE_EQ(unmatched[0].Price, 2.5);
    EXPECT_DOUBLE_EQ(unmatched[0].Size, 10);
    EXPECT_EQ(unmatched[0].Side, btBack);
    EXPECT_DOUBLE_EQ(unmatched[0].Handicap, 0.5);
    EXPECT_EQ(unmatched[0].PlacedDate, Utc("2024-03-05T10:00:00.000Z"));
    // An unmatched part has no match behind it, so its matched date is 0 and its match id is
    // empty.
    EXPECT_EQ(unmatched[0].MatchedDate, 0);
    EXPECT_EQ(unmatched[0].Persistence, bpIP);
    EXPECT_EQ(unmatched[0].Category, bcE);
    EXPECT_TRUE(unmatched[0].MatchId.isEmpty());
    EXPECT_EQ(unmatched[1].BetId, Q("3"));
    EXPECT_EQ(unmatched[1].Category, bcMoC);
    // The answer gives this order no persistenceType; the record then says bpNone.
    EXPECT_EQ(unmatched[1].Persistence, bpNone);
    EXPECT_EQ(unmatched[1].Side, btLay);
    EXPECT_DOUBLE_EQ(unmatched[1].BSPLiability, 20);
    // Matched lines are made from the matches list, not from sizeMatched: orders 2 and 4 report 5
    // and 3 matched, yet the empty list gives no line.
    EXPECT_TRUE(texts.MatchedBets.isEmpty());
}

TEST(ConvertMarketOrders, VoidedMatchesFoundByTheirSummedSize)
{
    const std::string orders = R"([{"betId":"9", "orderType":"LIMIT", "persistenceType":"LAPSE",
        "side":"LAY", "price":2, "sizeMatched":10, "sizeRemaining":0, "sizeVoided":6,
        "placedDate":"2024-03-05T10:00:00.000Z"}])";
    // The voided size is 6, and within bet 9 that is m2 alone, as the other runs give 4, 3, 10, 9
    // and 13. Match m4 also has a size of 6 but belongs to bet 8, so it must not be taken.
    const std::string matches = R"([
        {"betId":"9", "matchId":"m1", "price":2.0, "size":4, "matchDate":"2024-03-05T10:00:01.000Z"},
        {"betId":"9", "matchId":"m2", "price":1.98, "size":6, "matchDate":"2024-03-05T10:00:02.000Z"},
        {"betId":"9", "matchId":"m3", "price":1.96, "size":3, "matchDate":"2024-03-05T10:00:03.000Z"},
        {"betId":"8", "matchId":"m4", "price":1.5, "size":6, "matchDate":"2024-03-05T10:00:04.000Z"}])";
    TBetTexts texts;
    ConvertMarketOrders(B(OrdersAnswer(orders, matches)), 0, texts);
    const auto voided = Lines(texts.VoidedBets);
    ASSERT_EQ(voided.size(), 1);
    EXPECT_EQ(voided[0].MatchId, Q("m2"));
    EXPECT_DOUBLE_EQ(voided[0].Price, 1.98);
    EXPECT_DOUBLE_EQ(voided[0].Size, 6);
    EXPECT_EQ(voided[0].MatchedDate, Utc("2024-03-05T10:00:02.000Z"));
    // The voided match is taken out of the matched lines, so m1 and m3 remain. Price and matched
    // date come from the match, side and placed date from its order. Match m4 gives no line, as
    // the answer has no order for bet 8.
    const auto matched = Lines(texts.MatchedBets);
    ASSERT_EQ(matched.size(), 2);
    EXPECT_EQ(matched[0].MatchId, Q("m1"));
    EXPECT_EQ(matched[1].MatchId, Q("m3"));
    EXPECT_EQ(matched[1].Side, btLay);
    EXPECT_EQ(matched[1].PlacedDate, Utc("2024-03-05T10:00:00.000Z"));

    // A voided size no run of matches adds up to voids nothing.
    TBetTexts unexplained;
    // No run of 4, 6 and 3 adds up to 5, so the three matches of bet 9 stay matched rather than
    // one being voided on a guess.
    ConvertMarketOrders(B(OrdersAnswer(QString::fromStdString(orders)
                                           .replace(Q("\"sizeVoided\":6"), Q("\"sizeVoided\":5"))
                                           .toStdString(),
                                       matches)),
                        0, unexplained);
    EXPECT_TRUE(unexplained.VoidedBets.isEmpty());
    EXPECT_EQ(Lines(unexplained.MatchedBets).size(), 3);
}

// The date filters matched lines and nothing else: the unmatched remainder of 3 is written in each
// case, even when both matches are too old.
TEST(ConvertMarketOrders, MatchedSinceLeavesOutEarlierMatchesOnly)
{
    const std::string orders = R"([{"betId":"9", "orderType":"LIMIT", "persistenceType":"LAPSE",
        "side":"BACK", "price":2, "sizeMatched":7, "sizeRemaining":3}])";
    const std::string matches = R"([
        {"betId":"9", "matchId":"a", "price":2, "size":4, "matchDate":"2024-03-05T10:00:00.000Z"},
        {"betId":"9", "matchId":"b", "price":2, "size":3, "matchDate":"2024-03-05T10:00:05.000Z"}])";
    struct TCase {
        const char* Name;
        TDateTime Since;
        QStringList MatchIds;
    };
    // The matches lie at 10:00:00 and 10:00:05. A match at exactly the given date is kept, so
    // asking again from the time of the last known match repeats it instead of losing it.
    const TCase cases[] = {
        {"no date: all", 0, {Q("a"), Q("b")}},
        {"between: later one", Utc("2024-03-05T10:00:02.000Z"), {Q("b")}},
        {"at the second match: kept", Utc("2024-03-05T10:00:05.000Z"), {Q("b")}},
        {"after both", Utc("2024-03-05T11:00:00.000Z"), {}},
    };
    for (const auto& c : cases) {
        TBetTexts texts;
        ConvertMarketOrders(B(OrdersAnswer(orders, matches)), c.Since, texts);
        QStringList ids;
        for (const auto& line : Lines(texts.MatchedBets))
            ids << line.MatchId;
        EXPECT_EQ(ids, c.MatchIds) << c.Name;
        EXPECT_EQ(Lines(texts.UnmatchedBets).size(), 1) << c.Name;
    }
}

TEST(ConvertMarketOrders, UnknownWordsStopTheRead)
{
    // Builds an answer with one order. Each call below spoils one word and keeps the other two
    // valid, so the expected message can come from that word alone.
    auto order = [](const char* type, const char* persistence, const char* side) {
        return OrdersAnswer(std::string(R"([{"betId":"1", "orderType":")") + type
                                + R"(", "persistenceType":")" + persistence + R"(", "side":")" + side
                                + R"(", "sizeRemaining":1}])",
                            "[]");
    };
    TBetTexts texts;
    EXPECT_RAISES(ConvertMarketOrders(B(order("STOP", "LAPSE", "BACK")), 0, texts), Exception,
                  "Unknown OrderType.");
    EXPECT_RAISES(ConvertMarketOrders(B(order("LIMIT", "FOREVER", "BACK")), 0, texts), Exception,
                  "Unknown PersistenceType.");
    EXPECT_RAISES(ConvertMarketOrders(B(order("LIMIT", "LAPSE", "UP")), 0, texts), EBFAPIException,
                  "Unknown Side (UP).");
    // The persistence of a starting-price order is not read.
    ConvertMarketOrders(B(order("MARKET_ON_CLOSE", "FOREVER", "BACK")), 0, texts);
    // The same texts object went through three refused answers before, and exactly one line is
    // expected in it now.
    EXPECT_EQ(Lines(texts.UnmatchedBets).size(), 1);
}

// ---- traded volume and depth ---------------------------------------------------------

const char* const DepthAnswer = R"([{"marketId":"1.42", "status":"OPEN", "runners":[
    {"selectionId":5, "handicap":0, "status":"REMOVED", "ex":{"tradedVolume":[{"price":9,"size":9}]}},
    {"selectionId":5, "handicap":0, "status":"ACTIVE",
     "ex":{"availableToBack":[{"price":2.02,"size":10},{"price":2.0,"size":20}],
           "availableToLay":[{"price":2.04,"size":30}],
           "tradedVolume":[{"price":2.04,"size":7},{"price":2.02,"size":11.5},{"price":1.5,"size":1}]},
     "sp":{"backStakeTaken":[{"price":2.0,"size":3}], "layLiabilityTaken":[{"price":2.0005,"size":4}]}},
    {"selectionId":5, "handicap":1, "status":"ACTIVE", "ex":{"tradedVolume":[{"price":3,"size":3}]}}]}])";

// A line holds price, back size, lay size, starting-price back stake, starting-price lay liability
// and traded size. At price 2 the back offer of 20, the stake of 3 and the liability of 4 meet in
// one line, although the liability is given at 2.0005. The removed runner with the same id and
// handicap comes first in the answer and must be skipped, or a line for price 9 would appear.
TEST(ConvertMarketDepth, EntriesGatheredPerPriceLowestFirst)
{
    EXPECT_EQ(ConvertMarketDepth(B(DepthAnswer), 5, 0),
              Q("1.5;0;0;0;0;1\r\n2;20;0;3;4;0\r\n2.02;10;0;0;0;11.5\r\n2.04;0;30;0;0;7"));
    // Selection 5 appears with two handicaps, so both id and handicap pick the runner. The
    // handicap is compared with a small tolerance: 1.0005 finds the runner at 1.
    EXPECT_EQ(ConvertMarketDepth(B(DepthAnswer), 5, 1.0005), Q("3;0;0;0;0;3"));
    EXPECT_TRUE(ConvertMarketDepth(B(DepthAnswer), 6, 0).isEmpty());
}

TEST(ConvertTradedVolume, ActiveRunnersOnly)
{
    // Unlike the depth, the traded volume keeps the order of the answer, here from the highest
    // price down. An entry ends up on a line of its own for one runner, and inside the runner's
    // line for the whole market.
    EXPECT_EQ(ConvertRunnerTradedVolume(B(DepthAnswer), 5, 0),
              Q("2.04;7\r\n2.02;11.5\r\n1.5;1"));
    EXPECT_EQ(ConvertMarketTradedVolume(B(DepthAnswer)),
              Q("5;0;-1;-1;-1;2.04~7|2.02~11.5|1.5~1;\r\n5;1;-1;-1;-1;3~3;"));
}

// ---- catalogue ------------------------------------------------------------------------

const char* const CatalogueAnswer = R"([{
  "marketId":"1.42", "marketName":"Win; or|lose", "marketStartTime":"2024-03-05T14:30:00.000Z",
  "totalMatched":"1500.5",
  "description":{"persistenceEnabled":true, "bspMarket":false, "marketTime":"2024-03-05T14:30:00.000Z",
     "suspendTime":"2024-03-05T14:29:00.000Z", "bettingType":"ASIAN_HANDICAP_SINGLE_LINE",
     "turnInPlayEnabled":true, "marketType":"WIN", "regulator":"GIBRALTAR REGULATOR",
     "marketBaseRate":5.0, "discountAllowed":true, "wallet":"UK wallet",
     "rules":"Rule one | rule two;\r\nthree ~ 'four'", "rulesHasDate":true,
     "clarifications":"None, really", "eachWayDivisor":4},
  "eventType":{"id":"7", "name":" Horse Racing "},
  "competition":{"id":12, "name":"Cup\r\nFinal"},
  "event":{"id":"27867922", "name":" Thirsk 29th Jul ", "countryCode":" GB ",
     "timezone":"Europe/London", "openDate":"2024-03-05T12:00:00.000Z"},
  "runners":[
    {"selectionId":"101", "handicap":"-0.5", "runnerName":"Runner; One", "sortPriority":1,
     "metadata":{"runnerId":"101"}},
    {"selectionId":102, "handicap":0, "runnerName":"Two|Two", "sortPriority":"2",
     "metadata":{"CLOTH_NUMBER":"2", "JOCKEY_NAME":"A. Rider", "WEARING":"hood &amp; tongue strap",
                 "WEIGHT_VALUE":"9.5", "WEIGHT_UNITS":" pounds ", "AGE":"null", "STALL_DRAW":null,
                 "FORECASTPRICE_NUMERATOR":"9", "OWNER_NAME":"Smith|Jones"}}]}])";

// The names and rules hold the characters that separate fields, lists and lines. The test decodes
// the record to show that the values come back whole, then counts raw fields and lines to show
// that no separator leaked into the text.
TEST(ConvertMarketCatalogue, MarketInformationSurvivesSeparatorsInTexts)
{
    TMarketCatalogueTexts texts;
    ConvertMarketCatalogue(B(CatalogueAnswer), 1, 42, texts);
    TMarketInfoRecord info;
    ASSERT_TRUE(DecodeMarketInfoRecord(texts.MarketInfo, info));
    EXPECT_EQ(info.ExchangeId, 1);
    EXPECT_EQ(info.MarketId, 42);
    EXPECT_EQ(info.EventId, 27867922);
    // The blanks around the event name and the country code in the answer are trimmed here, which
    // ConvertMarketCatalogueList does not do.
    EXPECT_EQ(info.EventName, Q("Thirsk 29th Jul"));
    EXPECT_EQ(info.EventTypeId, 7);
    EXPECT_EQ(info.EventTypeName, Q("Horse Racing"));
    EXPECT_EQ(info.MarketName, Q("Win; or|lose"));
    EXPECT_TRUE(info.PersistenceEnabled);
    EXPECT_FALSE(info.BSPMarket);
    EXPECT_EQ(info.MarketTime, Utc("2024-03-05T14:30:00.000Z"));
    EXPECT_EQ(info.SuspendTime, Utc("2024-03-05T14:29:00.000Z"));
    // The description has no settle time, which decodes to 0.
    EXPECT_EQ(info.SettleTime, 0);
    EXPECT_EQ(info.BettingType, mtAHSingle);
    EXPECT_TRUE(info.TurnInPlayEnabled);
    EXPECT_EQ(info.MarketType, Q("WIN"));
    EXPECT_EQ(info.Regulator, Q("GIBRALTAR REGULATOR"));
    EXPECT_DOUBLE_EQ(info.MarketBaseRate, 5);
    EXPECT_TRUE(info.DiscountAllowed);
    EXPECT_EQ(info.Wallet, Q("UK wallet"));
    EXPECT_EQ(info.Rules, Q("Rule one | rule two;\r\nthree ~ 'four'"));
    EXPECT_TRUE(info.RulesHasDate);
    EXPECT_EQ(info.Clarifications, Q("None, really"));
    EXPECT_DOUBLE_EQ(info.EachWayDivisor, 4);
    EXPECT_EQ(info.CountryCode, Q("GB"));
    EXPECT_EQ(info.CompetitionId, 12);
    EXPECT_EQ(info.CompetitionName, Q("Cup\r\nFinal"));
    // The market name and the rules each contain a bar; written unescaped they would raise the
    // count from 26 to 28.
    EXPECT_EQ(SplitRecordFields(texts.MarketInfo, u'|').size(), 26);
    // Rules and competition name contain line breaks, which must not cut the record in two.
    EXPECT_EQ(SplitRecordLines(texts.MarketInfo).size(), 1);
}

TEST(ConvertMarketCatalogue, RunnersAndSilks)
{
    TMarketCatalogueTexts texts;
    ConvertMarketCatalogue(B(CatalogueAnswer), 1, 42, texts);
    const auto runners = DecodeRecordLines<TMarketRunnerRecord>(texts.Runners, DecodeMarketRunnerRecord);
    ASSERT_EQ(runners.size(), 2);
    // Id and handicap of the first runner and the sort priority of the second are quoted in the
    // answer and still arrive as numbers.
    EXPECT_EQ(runners[0], (TMarketRunnerRecord{101, -0.5, Q("Runner; One"), 1}));
    EXPECT_EQ(runners[1], (TMarketRunnerRecord{102, 0, Q("Two|Two"), 2}));

    // The first runner's metadata has a single member: no silks line.
    const auto silks = DecodeRecordLines<TRunnerMetadataRecord>(texts.SilksV2Data, DecodeRunnerMetadataRecord);
    ASSERT_EQ(silks.size(), 1);
    EXPECT_EQ(silks[0].SelectionId, 102);
    EXPECT_EQ(silks[0].ClothNumber, 2);
    // A JSON null is read as 0 for a number; below, the word "null" in quotes is read as an empty
    // text for the age.
    EXPECT_EQ(silks[0].StallDraw, 0);
    EXPECT_EQ(silks[0].JockeyName, Q("A. Rider"));
    // The HTML entity in the answer is turned into a plain ampersand.
    EXPECT_EQ(silks[0].Wearing, Q("hood & tongue strap"));
    EXPECT_EQ(silks[0].Age, QString());
    EXPECT_EQ(silks[0].OwnerName, Q("Smith|Jones"));
    EXPECT_EQ(silks[0].ForecastPriceNumerator, 9);
    EXPECT_EQ(silks[0].WeightUnits, Q("pounds"));
    EXPECT_DOUBLE_EQ(silks[0].WeightValue, 9.5);
    // The bar in the owner's name must be escaped in the raw line, or there would be 22 fields.
    EXPECT_EQ(SplitRecordFields(SplitRecordLines(texts.SilksV2Data).at(0), u'|').size(), 21);
}

TEST(ConvertMarketCatalogue, WithoutDescriptionNoMarketInformation)
{
    TMarketCatalogueTexts texts;
    ConvertMarketCatalogue(B(R"([{"marketId":"1.5", "runners":[{"selectionId":1, "runnerName":"A"}]}])"),
                           1, 5, texts);
    EXPECT_TRUE(texts.MarketInfo.isEmpty());
    // Handicap and sort priority are missing from the runner and are written as 0. The runners do
    // not depend on the description.
    EXPECT_EQ(texts.Runners, Q("1;0;A;0"));
    // The same object is used again, so the runner line from the first answer must be cleared by
    // an answer without markets.
    ConvertMarketCatalogue(B("[]"), 1, 5, texts);
    EXPECT_TRUE(texts.Runners.isEmpty());
}

TEST(ConvertMarketCatalogueList, CatalogueAndDescriptionRecords)
{
    // Replaces the opening bracket of the shared answer by a bracket and a bare market, so that
    // the array starts with an element that has nothing but its id.
    const QString text = ConvertMarketCatalogueList(
        B(std::string(CatalogueAnswer).replace(0, 1, R"([{"marketId":"1.43"},)")));
    const QStringList records = SplitRecordLines(text);
    ASSERT_EQ(records.size(), 2);
    // Missing texts are left empty, missing numbers become 0 and missing dates the first day of
    // year 1, so the fields keep their places. Without a description the record ends after 15
    // fields.
    EXPECT_EQ(records[0], Q("1|43||0001-01-01T00:00:00.000Z|0|0||0||0||0001-01-01T00:00:00.000Z|||"));

    TMarketCatalogueRecord market;
    ASSERT_TRUE(DecodeMarketCatalogueRecord(records[1], market));
    EXPECT_EQ(market.ExchangeId, 1);
    EXPECT_EQ(market.MarketId, 42);
    EXPECT_EQ(market.MarketName, Q("Win; or|lose"));
    EXPECT_EQ(market.MarketStartTime, Utc("2024-03-05T14:30:00.000Z"));
    EXPECT_DOUBLE_EQ(market.TotalMatched, 1500.5);
    EXPECT_EQ(market.EventTypeId, 7);
    EXPECT_EQ(market.EventTypeName, Q("Horse Racing"));
    EXPECT_EQ(market.CompetitionId, 12);
    // A line break in a name becomes a blank here, while in the rules below it is dropped without
    // one. Either way the record stays on one line, and the break cannot be recovered, unlike in
    // ConvertMarketCatalogue.
    EXPECT_EQ(market.CompetitionName, Q("Cup Final"));
    EXPECT_EQ(market.EventId, 27867922);
    EXPECT_EQ(market.EventName, Q(" Thirsk 29th Jul "));
    EXPECT_EQ(market.EventOpenDate, Utc("2024-03-05T12:00:00.000Z"));
    EXPECT_EQ(market.EventTimeZone, Q("Europe/London"));
    EXPECT_EQ(market.EventCountryCode, Q(" GB "));
    TMarketDescriptionRecord description;
    // The same line is read a second time: one decoder takes the market's own fields, the other
    // the description that follows them.
    ASSERT_TRUE(DecodeMarketDescriptionRecord(records[1], description));
    EXPECT_TRUE(description.PersistenceEnabled);
    EXPECT_FALSE(description.BSPMarket);
    EXPECT_EQ(description.SuspendTime, Utc("2024-03-05T14:29:00.000Z"));
    EXPECT_EQ(description.BettingType, Q("ASIAN_HANDICAP_SINGLE_LINE"));
    EXPECT_EQ(description.MarketType, Q("WIN"));
    EXPECT_DOUBLE_EQ(description.MarketBaseRate, 5);
    EXPECT_EQ(description.Wallet, Q("UK wallet"));
    EXPECT_EQ(description.Rules, Q("Rule one | rule two;three ~ 'four'"));
    // The 15 fields of the bare market plus 10 for the description; the bars inside the market
    // name and the rules must not add to them.
    EXPECT_EQ(SplitRecordFields(records[1], u'|').size(), 25);
}

// ---- navigation lists ------------------------------------------------------------------

TEST(NavigationLists, OneRecordPerElement)
{
    // The number passed as second argument is written into each line as its third field. The
    // semicolon in "Horse;Racing" is written as %3B so that it does not start a new field.
    EXPECT_EQ(ConvertEventTypes(B(R"([{"eventType":{"id":"1","name":"Soccer"},"marketCount":16178},
                                      {"eventType":{"id":7,"name":"Horse;Racing"},"marketCount":"3"}])"),
                                1),
              Q("1;Soccer;1;16178\r\n7;Horse%3BRacing;1;3"));
    EXPECT_EQ(ConvertEvents(B(R"([{"event":{"id":"27867922","name":"Thirsk 29th Jul","countryCode":"GB",
                                  "timezone":"Europe/London","venue":"Thirsk",
                                  "openDate":"2016-07-29T12:50:00.000Z"},"marketCount":6}])")),
              Q("27867922;Thirsk 29th Jul;GB;Europe/London;Thirsk;2016-07-29T12:50:00.000Z;6"));
    EXPECT_EQ(ConvertCompetitions(B(R"([{"competition":{"id":"101","name":"Premier Division"},
                                        "marketCount":6,"competitionRegion":"RUS"}])")),
              Q("101;Premier Division;RUS;6"));
    EXPECT_EQ(ConvertCountries(B(R"([{"countryCode":"GB","marketCount":336},{"countryCode":"ZA","marketCount":9}])")),
              Q("GB;336\r\nZA;9"));
    EXPECT_EQ(ConvertMarketTypes(B(R"([{"marketType":"WINNER","marketCount":1},{"marketType":"MATCH_ODDS","marketCount":5}])")),
              Q("WINNER;1\r\nMATCH_ODDS;5"));
    // A single object in place of an array gives an empty text, not a line.
    EXPECT_TRUE(ConvertCountries(B(R"({"countryCode":"GB"})")).isEmpty());
}

// ---- bet reports -------------------------------------------------------------------------

TEST(BetReports, MalformedReportsRaiseTheirTexts)
{
    struct TCase {
        const char* Name;
        // A plain function pointer, so the converters can stand in the table directly; the cancel
        // lambda fits because it captures nothing.
        QString (*Convert)(const QByteArray&);
        std::string Answer;
        const char* Message;
    };
    // A cancel report is read together with the lines that were sent. The one line here is for bet
    // 1, so a report about bet 2 finds no match and raises an error.
    auto cancel = [](const QByteArray& answer) { return ConvertCancelReport(answer, Q("1;1;0;B;2;2;0")); };
    // The message is the report's error code followed by the codes of its instructions in
    // brackets, a repeated code once. A report without a code of its own uses its status word
    // instead, which gives "TIMEOUT (TIMEOUT)". An order type is checked against the order object
    // it needs, and the message names the type.
    const TCase cases[] = {
        {"failure with its instructions' codes once", ConvertPlaceReport,
         R"({"status":"FAILURE", "errorCode":"BET_ACTION_ERROR", "instructionReports":[
             {"status":"FAILURE", "errorCode":"INVALID_BET_SIZE"}, {"status":"FAILURE", "errorCode":"INVALID_BET_SIZE"}]})",
         "BET_ACTION_ERROR (INVALID_BET_SIZE)"},
        {"empty place element", ConvertPlaceReport, R"({"status":"SUCCESS", "instructionReports":[null]})",
         "Place Instruction Report is not Assigned."},
        {"place without instruction", ConvertPlaceReport,
         R"({"status":"SUCCESS", "instructionReports":[{"status":"SUCCESS", "betId":"1"}]})",
         "Invalid Place Instruction Report."},
        {"limit without its order", ConvertPlaceReport,
         R"({"status":"SUCCESS", "instructionReports":[{"status":"SUCCESS", "instruction":{"selectionId":1, "orderType":"LIMIT", "side":"LAY"}}]})",
         "Invalid Place Instruction Report (LIMIT)"},
        {"starting price without its order", ConvertPlaceReport,
         R"({"status":"SUCCESS", "instructionReports":[{"status":"SUCCESS", "instruction":{"selectionId":1, "orderType":"MARKET_ON_CLOSE", "side":"LAY"}}]})",
         "Invalid Place Instruction Report (MARKET_ON_CLOSE)"},
        {"other order type", ConvertPlaceReport,
         R"({"status":"SUCCESS", "instructionReports":[{"status":"SUCCESS", "instruction":{"selectionId":1, "orderType":"STOP", "side":"LAY"}}]})",
         "Unknown Order Type (STOP)"},
        {"empty cancel element", cancel, R"({"status":"SUCCESS", "instructionReports":[null]})",
         "Cancel Instruction Report is not Assigned."},
        {"cancel without instruction", cancel,
         R"({"status":"SUCCESS", "instructionReports":[{"status":"SUCCESS", "sizeCancelled":2}]})",
         "Invalid Cancel Instruction Report."},
        {"cancel of a bet not sent", cancel,
         R"({"status":"SUCCESS", "instructionReports":[{"status":"SUCCESS", "instruction":{"betId":"2"}}]})",
         "Unable to find bet info"},
        {"empty update element", ConvertUpdateReport, R"({"status":"SUCCESS", "instructionReports":[null]})",
         "Update Instruction Report is not Assigned."},
        {"update without instruction", ConvertUpdateReport,
         R"({"status":"PROCESSED_WITH_ERRORS", "instructionReports":[{"status":"FAILURE"}]})",
         "Invalid Update Instruction Report."},
        {"status without error code", ConvertReplaceReport,
         R"({"status":"TIMEOUT", "instructionReports":[{"status":"FAILURE", "errorCode":"TIMEOUT"}]})",
         "TIMEOUT (TIMEOUT)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_RAISES(c.Convert(B(c.Answer)), EBFAPIException, c.Message);
    }
    // Not an object: no report at all.
    EXPECT_TRUE(ConvertPlaceReport(B("[]")).isEmpty());
    EXPECT_TRUE(ConvertUpdateReport(B("nonsense")).isEmpty());
}

TEST(BetReports, ReadersTakeNumbersAsTexts)
{
    // The ids, prices and sizes are quoted, the bet id and the side have blanks around them, and
    // the order type and side are in lower case, yet the record must equal one made from clean
    // values.
    const QString line = ConvertPlaceReport(B(R"({"status":"SUCCESS", "instructionReports":[{"status":"SUCCESS",
        "betId":" 42 ", "averagePriceMatched":"2.5", "sizeMatched":"3",
        "instruction":{"selectionId":"123", "handicap":"-1.5", "orderType":"limit", "side":" lay ",
                       "limitOrder":{"size":"10", "price":"2.52", "persistenceType":"PERSIST"}}}]})"));
    TPlaceReport report;
    ASSERT_TRUE(DecodePlaceReport(line, report));
    EXPECT_EQ(report, (TPlaceReport{Q("42"), bcE, bpIP, 123, -1.5, btLay, 2.52, 10, 0, 2.5, 3}));
}

TEST(BetReports, ReplacementsThatFailedInAnyPartGiveNoLine)
{
    const std::string success = R"({"status":"SUCCESS",
        "cancelInstructionReport":{"status":"SUCCESS", "instruction":{"betId":"1"}, "sizeCancelled":2},
        "placeInstructionReport":{"status":"SUCCESS", "betId":"2", "instruction":{"selectionId":5, "orderType":"LIMIT", "side":"BACK",
            "limitOrder":{"size":2, "price":3.05, "persistenceType":"LAPSE"}}, "averagePriceMatched":3.1, "sizeMatched":1}})";
    // Here the old bet was cancelled but the new one was refused, so there is no new bet to
    // report.
    const std::string placeFailed = R"({"status":"FAILURE", "errorCode":"INVALID_ODDS",
        "cancelInstructionReport":{"status":"SUCCESS", "instruction":{"betId":"3"}, "sizeCancelled":2},
        "placeInstructionReport":{"status":"FAILURE", "errorCode":"INVALID_ODDS"}})";
    // The outer status says SUCCESS while the cancel part failed, so the status of both parts has
    // to be looked at, not just the outer one.
    const std::string cancelFailed = R"({"status":"SUCCESS",
        "cancelInstructionReport":{"status":"FAILURE", "instruction":{"betId":"4"}},
        "placeInstructionReport":{"status":"SUCCESS", "betId":"5", "instruction":{"selectionId":5, "orderType":"LIMIT", "side":"BACK",
            "limitOrder":{"size":2, "price":3.05, "persistenceType":"LAPSE"}}}})";
    // The good replacement stands between the two failed ones, so a converter that stopped at the
    // first failure would lose it.
    const QString text = ConvertReplaceReport(B(R"({"status":"PROCESSED_WITH_ERRORS", "instructionReports":[)" + placeFailed
                                                + "," + success + "," + cancelFailed + "]}"));
    // One line joins both parts: it holds the new price 3.05 and the average price 3.1 from the
    // placed bet as well as the cancelled size. The handicap is missing from the instruction and
    // is written as 0.
    EXPECT_EQ(text, Q("2;5;0;B;3.05;2;3.1;1;1;2"));
    // With PROCESSED_WITH_ERRORS and no successful replacement the text is empty and no exception
    // is raised.
    EXPECT_TRUE(ConvertReplaceReport(B(R"({"status":"PROCESSED_WITH_ERRORS", "instructionReports":[)" + placeFailed + "]}"))
                    .isEmpty());
}

// The explanation replaces the message when three things hold: the message is the persistence
// error, the bet line can be decoded, and it asks for IP. Each of the first four checks breaks one
// of them and expects its message back unchanged.
TEST(ExplainPlaceError, OtherMessagesAndLinesStayAsTheyAre)
{
    const QString persistence = Q("BET_ACTION_ERROR (INVALID_PERSISTENCE_TYPE)");
    EXPECT_EQ(ExplainPlaceError(persistence, Q("11;2.5;10;B;0;NONE;E;0")), persistence);
    EXPECT_EQ(ExplainPlaceError(persistence, Q("not a line")), persistence);
    // The side X does not convert; the message must come back as it was, and no conversion error
    // may take its place.
    EXPECT_EQ(ExplainPlaceError(persistence, Q("11;2.5;10;X;0;IP;E;0")), persistence);
    EXPECT_EQ(ExplainPlaceError(Q("MARKET_SUSPENDED"), Q("11;2.5;10;B;0;IP;E;0")), Q("MARKET_SUSPENDED"));
    // The same line as in the first check except for IP in place of NONE, which is what brings out
    // the explanation.
    EXPECT_TRUE(ExplainPlaceError(persistence, Q("11;2.5;10;B;0;IP;E;0")).startsWith(Q("This market does not allow you to place \"Keep\" bets.")));
}

} // namespace
