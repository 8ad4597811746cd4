// The bet operations of the exchange client against the local exchange's
// order book: requests as sent, report lines, the exchange's rejections.

#include "betfair_ops_fixture.h"

#include <exchange/api_adapters.h>
#include <exchange/bf_api_exception.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/record_fields.h>
#include <tests/support/test_support.h>

namespace {

// Literals in these tests go through here, decoded as UTF-8, because the client's calls and report
// fields work with QString.
QString BetsQ(const char* text)
{
    return QString::fromUtf8(text);
}

// The book hands out bet ids as std::string while report lines carry QString, so ids are converted
// here before they are compared or pasted into a request line.
QString S(const std::string& text)
{
    return QString::fromStdString(text);
}

// Shared setup for the bet tests. The helpers place on exchange 1 and market 100, which is the
// book's market "1.100"; a test that mixes other numbers into its calls would not see its bets in
// Orders("1.100").
class BetfairBetsTest : public BetfairOpsTest {
protected:
    // The base setup runs first. Currency and minimum stake are then set afresh for each test,
    // since one test below changes both and the expected messages depend on them.
    void SetUp() override
    {
        BetfairOpsTest::SetUp();
        SetAccountCurrencyCode(BetsQ("GBP"));
        SetAccountMinBetSize(1);
    }

    // An unmatched lay bet of 10 at 3.4 on runner 22, straight in the book.
    std::string RestingBet(const std::string& persistence = "LAPSE")
    {
        // Added to the book directly, so no request is sent and no transaction is counted by the
        // client. The returned id is what a test puts at the head of its cancel, update or replace
        // line. The book's "LAPSE" and "PERSIST" correspond to NONE and IP in those lines.
        TDoubleOrder order;
        order.MarketId = "1.100";
        order.SelectionId = 22;
        order.Side = "LAY";
        order.Price = 3.4;
        order.Size = 10;
        order.PersistenceType = persistence;
        return Betting->AddOrder(order);
    }

    // Places the lines, separated by \r\n, and returns the report text. A line reads runner,
    // price, size, side, a field that is 0 throughout, persistence, category, starting price
    // liability. A false return marks the test as failed but does not stop it, because a fatal
    // assertion cannot be used in a function that returns a value.
    QString Place(const QString& lines)
    {
        QString result;
        EXPECT_TRUE(Api->PlaceBets(1, 100, false, lines, QString(), QString(), 0, result));
        return result;
    }

    // Returns the message of the Exception thrown, or the marker "(no error)" when the call came
    // back normally, whatever it returned. The marker makes an unexpected success show up as a
    // readable mismatch instead of an empty string.
    QString PlaceError(const QString& lines)
    {
        QString result;
        try {
            Api->PlaceBets(1, 100, false, lines, QString(), QString(), 0, result);
        } catch (const Exception& error) {
            return error.Message();
        }
        return BetsQ("(no error)");
    }
};

// ---- placing -----------------------------------------------------------------------

TEST_F(BetfairBetsTest, PlaceRoundTripMatchesWhatTheBookOffers)
{
    // A back bet at 1.98 meets the back offers at 2.0 (30) and 1.98 (20).
    const QString lines = BetsQ("11;1.98;40;B;0;IP;E;0\r\n22;3.4;5;L;0;NONE;E;0");
    const QString report = Place(lines);
    EXPECT_EQ(S(LastBody("placeOrders")), PlaceOrdersRequest(1, 100, lines));

    const auto reports = DecodeRecordLines<TPlaceReport>(report, DecodePlaceReport);
    // The sizes are asserted fatally because the indexing below would run past the end otherwise.
    // The checks also rely on order: report line n and the book's order n both belong to request
    // line n.
    ASSERT_EQ(reports.size(), 2);
    const auto orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 2u);
    TPlaceReport expected;
    expected.BetId = S(orders[0].BetId);
    expected.Category = bcE;
    expected.Persistence = bpIP;
    expected.SelectionId = 11;
    expected.Side = btBack;
    expected.Price = 1.98;
    expected.Size = 40;
    // The stake of 40 takes all 30 at 2.0 and the remaining 10 at 1.98: 1.5 + 0.495 = 1.995. This
    // is why the average is compared with a tolerance and the records field by field instead of as
    // a whole.
    expected.AveragePriceMatched = 2.0 * 30 / 40 + 1.98 * 10 / 40;
    expected.SizeMatched = 40;
    EXPECT_EQ(reports[0].BetId, expected.BetId);
    EXPECT_EQ(reports[0].Category, expected.Category);
    EXPECT_EQ(reports[0].Persistence, expected.Persistence);
    EXPECT_EQ(reports[0].SelectionId, expected.SelectionId);
    EXPECT_EQ(reports[0].Side, expected.Side);
    EXPECT_DOUBLE_EQ(reports[0].Price, expected.Price);
    EXPECT_DOUBLE_EQ(reports[0].Size, expected.Size);
    EXPECT_NEAR(reports[0].AveragePriceMatched, expected.AveragePriceMatched, 0.005);
    EXPECT_DOUBLE_EQ(reports[0].SizeMatched, 40);
    EXPECT_EQ(reports[1].BetId, S(orders[1].BetId));
    EXPECT_EQ(reports[1].Side, btLay);
    // The lay bet at 3.4 meets no offer, so nothing is matched and its full 5 stays in the book.
    EXPECT_DOUBLE_EQ(reports[1].SizeMatched, 0);
    EXPECT_DOUBLE_EQ(orders[1].SizeRemaining, 5);

    // One transaction of two instructions.
    const auto transactions = Api->TransReqs();
    // Both bets went out in one request, so there is one entry, and its bet count is the number of
    // lines.
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0].AMethod, BetsQ("placeOrders"));
    EXPECT_EQ(transactions[0].ABetCount, 2);
}

TEST_F(BetfairBetsTest, StartingPriceBetsTravelWithTheirLiability)
{
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) { m.BspMarket = true; });
    // Starting price lines leave the size at 0 and put the amount in the last field. The MOC line
    // has no price either, while the LOC line keeps 5.5 as its limit. The report has to keep the
    // two amounts apart: size 0, liability 20.
    const QString report = Place(BetsQ("22;0;0;L;0;NONE;MOC;20\r\n11;5.5;0;B;0;NONE;LOC;12.5"));
    const auto reports = DecodeRecordLines<TPlaceReport>(report, DecodePlaceReport);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].Category, bcMoC);
    EXPECT_EQ(reports[0].Persistence, bpNone);
    EXPECT_DOUBLE_EQ(reports[0].Price, 0);
    EXPECT_DOUBLE_EQ(reports[0].Size, 0);
    EXPECT_DOUBLE_EQ(reports[0].BSPLiability, 20);
    EXPECT_EQ(reports[1].Category, bcLoC);
    EXPECT_DOUBLE_EQ(reports[1].Price, 5.5);
    EXPECT_DOUBLE_EQ(reports[1].BSPLiability, 12.5);
    const auto orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].OrderType, "MARKET_ON_CLOSE");
    EXPECT_DOUBLE_EQ(orders[0].BspLiability, 20);
}

TEST_F(BetfairBetsTest, PlaceFromARecordedReport)
{
    // From here the answer comes from the recording and not from the book, so the bet id is a
    // fixed one and the line sent repeats the runner, price and size that the report is expected
    // to show.
    ServeRecorded("placeOrders", "place_orders.json");
    const auto reports = DecodeRecordLines<TPlaceReport>(Place(BetsQ("9486865;1.01;2;L;0;NONE;E;0")), DecodePlaceReport);
    ASSERT_EQ(reports.size(), 1);
    TPlaceReport expected;
    expected.BetId = BetsQ("71962975289");
    expected.Category = bcE;
    expected.Persistence = bpNone;
    expected.SelectionId = 9486865;
    expected.Handicap = 0;
    expected.Side = btLay;
    expected.Price = 1.01;
    expected.Size = 2;
    expected.BSPLiability = 0;
    expected.AveragePriceMatched = 0;
    expected.SizeMatched = 0;
    // Compares the whole record, so the fields expected to be zero are checked too.
    EXPECT_EQ(reports[0], expected);
}

TEST_F(BetfairBetsTest, RejectedPlacementsExplainThemselves)
{
    // With both flags off, the first two rows below have their in-play choice, IP or SP, refused.
    // The other rows use NONE, so their errors come from the bet itself.
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) {
        m.PersistenceEnabled = false;
        m.BspMarket = false;
    });
    struct TCase {
        const char* Name;
        const char* Lines;
        const char* Message;
    };
    // The first two messages are worded for the user; the rest show the request's error with the
    // instruction codes in brackets. 2.51 is refused because prices between 2 and 3 move in steps
    // of 0.02. In the last row the codes follow line order, and the valid bet is given
    // ERROR_IN_ORDER because its neighbour failed.
    const TCase cases[] = {
        {"keep refused", "11;2.5;10;B;0;IP;E;0",
         R"(This market does not allow you to place "Keep" bets. Select "Cancel" (or "Take SP") using the "At In-Play" option at the top of the main window and try again.)"},
        {"take SP refused", "11;2.5;10;B;0;SP;E;0",
         R"(This market does not allow you to place "Take SP" bets. Select "Cancel" (or "Keep") using the "At In-Play" option at the top of the main window and try again.)"},
        {"stake below the minimum", "11;2.5;0.5;B;0;NONE;E;0", "BET_ACTION_ERROR (INVALID_BET_SIZE)"},
        {"off the ladder", "11;2.51;10;B;0;NONE;E;0", "BET_ACTION_ERROR (INVALID_ODDS)"},
        {"unknown runner", "99;2.5;10;B;0;NONE;E;0", "BET_ACTION_ERROR (INVALID_RUNNER)"},
        {"one bad among good", "11;2.5;10;B;0;NONE;E;0\r\n11;2.5;0.5;B;0;NONE;E;0",
         "BET_ACTION_ERROR (ERROR_IN_ORDER, INVALID_BET_SIZE)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceError(BetsQ(c.Lines)), BetsQ(c.Message)) << c.Name;
    // Covers the mixed row as well: its valid bet must not have reached the book, since the
    // request was refused as a whole.
    EXPECT_TRUE(Betting->Orders("1.100").empty());
}

TEST_F(BetfairBetsTest, TooSmallStartingPriceBetsGetTheMinimumToMeet)
{
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) { m.BspMarket = true; });
    // Different from the 1 set in SetUp, so that the "2 GBP" expected below proves the account's
    // current minimum is used.
    SetAccountMinBetSize(2);
    struct TCase {
        const char* Name;
        const char* Lines;
        const char* Message;
    };
    // A single starting price bet gets a message with the amount to meet: 10 for the lay bet, from
    // the currency, and 2 for the back bet, from the account. With two lines the codes stay, and
    // although both bets fail for the same reason the code is shown once.
    const TCase cases[] = {
        {"lay: the currency's SP liability", "22;0;0;L;0;NONE;MOC;5",
         "Make sure the stake liability is equal to or greater than 10 GBP."},
        {"back: the account's minimum stake", "22;4;0;B;0;NONE;LOC;5",
         "Make sure the stake size is equal to or greater than the minimum allowed stake size of 2 GBP."},
        {"two bets keep the exchange's words", "22;0;0;L;0;NONE;MOC;5\r\n11;0;0;L;0;NONE;MOC;5",
         "BET_ACTION_ERROR (INVALID_BET_SIZE)"},
        {"an exchange bet keeps them", "11;2.5;0.5;B;0;NONE;E;0", "BET_ACTION_ERROR (INVALID_BET_SIZE)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceError(BetsQ(c.Lines)), BetsQ(c.Message)) << c.Name;

    // A currency missing from the table leaves the lay bet's message.
    SetAccountCurrencyCode(BetsQ("XXX"));
    EXPECT_EQ(PlaceError(BetsQ("22;0;0;L;0;NONE;MOC;5")), BetsQ("BET_ACTION_ERROR (INVALID_BET_SIZE)"));
}

TEST_F(BetfairBetsTest, SuspendedMarketAndPartlyProcessedPlacements)
{
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) { m.Status = "SUSPENDED"; });
    // The request's own error, MARKET_SUSPENDED, stands in front here, where a fault in a bet
    // gives BET_ACTION_ERROR. The market has to be reopened before the second half, or that
    // placement would be refused too.
    EXPECT_EQ(PlaceError(BetsQ("11;2.5;10;B;0;NONE;E;0")), BetsQ("MARKET_SUSPENDED (ERROR_IN_ORDER)"));
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) { m.Status = "OPEN"; });

    // Instruction counts from zero, so 1 is the second line. With Partial set the first bet is
    // still carried out, and the call returns a report instead of throwing.
    TDoubleRejection rejection;
    rejection.ErrorCode = "INSUFFICIENT_FUNDS";
    rejection.Instruction = 1;
    rejection.Partial = true;
    Betting->RejectNext("placeOrders", rejection);
    const auto reports = DecodeRecordLines<TPlaceReport>(
        Place(BetsQ("22;3.4;5;L;0;NONE;E;0\r\n22;3.3;6;L;0;NONE;E;0")), DecodePlaceReport);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[0].BetId.isEmpty());
    // An empty bet id is what marks the line that was not placed. Its price, 3.3, is still filled
    // in, so a caller must look at the id before treating a line as a bet.
    EXPECT_TRUE(reports[1].BetId.isEmpty());
    EXPECT_DOUBLE_EQ(reports[1].Price, 3.3);
    EXPECT_DOUBLE_EQ(reports[1].SizeMatched, 0);
    EXPECT_EQ(Betting->Orders("1.100").size(), 1u);
}

TEST_F(BetfairBetsTest, ATransportFailureOfAPlacementIsStillCounted)
{
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::HttpStatus(503, "busy", "text/plain").Once());
    EXPECT_NE(PlaceError(BetsQ("11;2.5;10;B;0;NONE;E;0\r\n11;2.6;10;B;0;NONE;E;0")), BetsQ("(no error)"));
    // The failed request still has its entry, with the two bets it tried to place, so the count
    // cannot depend on a report coming back.
    const auto transactions = Api->TransReqs();
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0].ABetCount, 2);
    // The client is usable again.
    EXPECT_FALSE(Place(BetsQ("22;3.4;5;L;0;NONE;E;0")).isEmpty());
}

// A request the program repeats by itself carries the key of the first: the
// exchange refuses the repeat of one it carried out, even when the answer to
// the first never came back.
TEST_F(BetfairBetsTest, AKeyedPlacementIsCarriedOutOnceWithinAMinute)
{
    const QString lines = BetsQ("22;3.4;5;L;0;NONE;E;0");
    QString result;
    // The book applies the request and then the answer is lost. The client can only throw,
    // although the bet now exists; that is the situation the key is meant for.
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::LostAfterApplying(true).Once());
    EXPECT_ANY_THROW(Api->PlaceBets(1, 100, false, lines, QString(), QString(), 0, result, BetsQ("sk.k1.1")));
    EXPECT_EQ(S(LastBody("placeOrders")), PlaceOrdersRequest(1, 100, lines, nullptr, BetsQ("sk.k1.1")));
    EXPECT_NE(LastBody("placeOrders").find("\"customerRef\":\"sk.k1.1\""), std::string::npos);
    // Fatal, because the repeat below proves nothing unless the first call really left a bet
    // behind.
    ASSERT_EQ(Betting->Orders("1.100").size(), 1u) << "the first call was carried out";

    QString error;
    // If the repeat were accepted, error would stay empty and the check for DUPLICATE_TRANSACTION
    // would fail.
    try {
        Api->PlaceBets(1, 100, false, lines, QString(), QString(), 0, result, BetsQ("sk.k1.1"));
    } catch (const Exception& e) {
        error = e.Message();
    }
    EXPECT_TRUE(error.contains(BetsQ("DUPLICATE_TRANSACTION"))) << error.toStdString();
    EXPECT_EQ(Betting->Orders("1.100").size(), 1u) << "the repeat was refused";

    // Another key, or none, is another request.
    EXPECT_TRUE(Api->PlaceBets(1, 100, false, lines, QString(), QString(), 0, result, BetsQ("sk.k1.2")));
    EXPECT_FALSE(Place(lines).isEmpty());
    // One bet from the lost call, one under the second key and one without a key; the refused
    // repeat adds none.
    EXPECT_EQ(Betting->Orders("1.100").size(), 3u);
    // Without a key the field is left out of the request altogether, not sent empty.
    EXPECT_EQ(LastBody("placeOrders").find("customerRef"), std::string::npos);
}

// A keyed call that carried nothing out holds no key: its repeat goes through.
TEST_F(BetfairBetsTest, AKeyedPlacementRefusedWholeMayBeSentAgain)
{
    const QString lines = BetsQ("22;3.4;5;L;0;NONE;E;0");
    QString result;
    // Unlike a lost answer, this 503 comes in place of carrying the request out. The book has no
    // bet and has not taken the key, so the same key passes on the second call and exactly one bet
    // results.
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::HttpStatus(503, "busy", "text/plain").Once());
    EXPECT_ANY_THROW(Api->PlaceBets(1, 100, false, lines, QString(), QString(), 0, result, BetsQ("sk.k2.1")));
    EXPECT_TRUE(Api->PlaceBets(1, 100, false, lines, QString(), QString(), 0, result, BetsQ("sk.k2.1")));
    EXPECT_EQ(Betting->Orders("1.100").size(), 1u);
}

// ---- cancelling -------------------------------------------------------------------------

TEST_F(BetfairBetsTest, CancelTheWholeRemainderOrPartOfIt)
{
    // The two bets are identical except for their ids, so a mix-up between them would show in the
    // remainders below.
    const std::string whole = RestingBet();
    const std::string part = RestingBet();
    // The last field of a cancel line is the amount to take off, and 0 stands for the whole
    // remainder. The first bet goes from 10 to 0, the second from 10 to 7.5.
    const QString lines = S(whole) + BetsQ(";22;0;L;3.4;10;0\r\n") + S(part) + BetsQ(";22;0;L;3.4;10;2.5");
    QString result;
    ASSERT_TRUE(Api->CancelBets(1, 100, false, lines, QString(), QString(), result));
    EXPECT_EQ(S(LastBody("cancelOrders")), CancelOrdersRequest(1, 100, lines));
    const auto reports = DecodeRecordLines<TCancelReport>(result, DecodeCancelReport);
    ASSERT_EQ(reports.size(), 2);
    // The size in a cancel report is the amount cancelled, not what is left: 10 here and 2.5 on
    // the next line.
    EXPECT_EQ(reports[0], (TCancelReport{S(whole), true, QString(), 3.4, 10, btLay}));
    EXPECT_EQ(reports[1], (TCancelReport{S(part), true, QString(), 3.4, 2.5, btLay}));
    EXPECT_DOUBLE_EQ(Betting->Order(whole).SizeRemaining, 0);
    EXPECT_DOUBLE_EQ(Betting->Order(part).SizeRemaining, 7.5);
    // Cancelling adds no transaction, unlike placing and replacing.
    EXPECT_TRUE(Api->TransReqs().empty());

    // A bet that is gone: processed with errors, the failure on its line.
    ASSERT_TRUE(Api->CancelBets(1, 100, false, lines, QString(), QString(), result));
    const auto again = DecodeRecordLines<TCancelReport>(result, DecodeCancelReport);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0], (TCancelReport{S(whole), false, BetsQ("BET_TAKEN_OR_LAPSED"), 3.4, 0, btLay}));
    EXPECT_TRUE(again[1].Success);
}

TEST_F(BetfairBetsTest, CancelLinesThatDoNotDecodeCancelNothing)
{
    const std::string betId = RestingBet();
    // Filled beforehand to show that the call clears the result even when it sends nothing.
    QString result = BetsQ("stale");
    // Three fields are too few for a cancel line. This is reported by returning false, without an
    // exception and without a request.
    EXPECT_FALSE(Api->CancelBets(1, 100, false, BetsQ("1;2;3\r\n"), QString(), QString(), result));
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(CallsOf("cancelOrders"), 0u);
    EXPECT_DOUBLE_EQ(Betting->Order(betId).SizeRemaining, 10);
}

TEST_F(BetfairBetsTest, CancelFromARecordedReport)
{
    // The recording answers both calls in this test and reports on bet 71965147269. The second
    // call sends bet 123 instead, so the report cannot be matched to a line, and the client throws
    // rather than passing it on.
    ServeRecorded("cancelOrders", "cancel_orders.json");
    QString result;
    ASSERT_TRUE(Api->CancelBets(1, 125897784, false, BetsQ("71965147269;9486865;0;L;1.01;2;0"), QString(), QString(),
                                result));
    const auto reports = DecodeRecordLines<TCancelReport>(result, DecodeCancelReport);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], (TCancelReport{BetsQ("71965147269"), true, QString(), 1.01, 2, btLay}));

    // A report about a bet none of the lines holds.
    EXPECT_RAISES(Api->CancelBets(1, 125897784, false, BetsQ("123;9486865;0;L;1.01;2;0"), QString(), QString(), result),
                  EBFAPIException, "Unable to find bet info");
}

// ---- persistence ---------------------------------------------------------------------------

TEST_F(BetfairBetsTest, ChangeThePersistenceOfBets)
{
    const std::string betId = RestingBet();
    // The last two fields are the present persistence and the wanted one, here from NONE to IP.
    // The report gives the new one, and the book stores it as PERSIST.
    const QString lines = S(betId) + BetsQ(";22;0;L;3.4;10;NONE;IP");
    QString result;
    ASSERT_TRUE(Api->ChangeBPs(1, 100, false, lines, result));
    EXPECT_EQ(S(LastBody("updateOrders")), UpdateOrdersRequest(1, 100, lines));
    const auto reports = DecodeRecordLines<TUpdateReport>(result, DecodeUpdateReport);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], (TUpdateReport{S(betId), true, QString(), bpIP}));
    EXPECT_EQ(Betting->Order(betId).PersistenceType, "PERSIST");

    // A persistence the market does not offer fails on its line; when every
    // line fails, the whole request does.
    const std::string other = RestingBet();
    ASSERT_TRUE(Api->ChangeBPs(
        1, 100, false, S(betId) + BetsQ(";22;0;L;3.4;10;IP;SP\r\n") + S(other) + BetsQ(";22;0;L;3.4;10;NONE;IP"), result));
    const auto mixed = DecodeRecordLines<TUpdateReport>(result, DecodeUpdateReport);
    ASSERT_EQ(mixed.size(), 2);
    // The failed line carries SP, the persistence asked for, and not the IP the bet still has;
    // Success must be checked before the value is used.
    EXPECT_EQ(mixed[0], (TUpdateReport{S(betId), false, BetsQ("INVALID_PERSISTENCE_TYPE"), bpSP}));
    EXPECT_EQ(mixed[1], (TUpdateReport{S(other), true, QString(), bpIP}));
    EXPECT_RAISES(Api->ChangeBPs(1, 100, false, S(betId) + BetsQ(";22;0;L;3.4;10;IP;SP"), result), EBFAPIException,
                  "BET_ACTION_ERROR (INVALID_PERSISTENCE_TYPE)");

    // Nothing that decodes: nothing is sent.
    const size_t calls = CallsOf("updateOrders");
    EXPECT_FALSE(Api->ChangeBPs(1, 100, false, BetsQ("1;2"), result));
    EXPECT_EQ(CallsOf("updateOrders"), calls);
}

TEST_F(BetfairBetsTest, ChangeFromARecordedReport)
{
    ServeRecorded("updateOrders", "update_orders.json");
    QString result;
    ASSERT_TRUE(Api->ChangeBPs(1, 125897784, false, BetsQ("71967402919;9486865;0;L;1.01;2;NONE;IP"), result));
    const auto reports = DecodeRecordLines<TUpdateReport>(result, DecodeUpdateReport);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], (TUpdateReport{BetsQ("71967402919"), true, QString(), bpIP}));
}

// ---- replacing ---------------------------------------------------------------------------

TEST_F(BetfairBetsTest, ReplaceMovesTheRemainderToTheNewPrice)
{
    // Made PERSIST to agree with the IP in the line below, so that the check on the new bet shows
    // the persistence carried over.
    const std::string betId = RestingBet("PERSIST");
    // A replace line ends with the old price and the new one, here 3.4 and 3.3.
    const QString lines = S(betId) + BetsQ(";E;IP;22;0;L;10;0;3.4;3.3");
    QString result;
    ASSERT_TRUE(Api->ReplaceBets(1, 100, false, 0, lines, result));
    EXPECT_EQ(S(LastBody("replaceOrders")), ReplaceOrdersRequest(1, 100, lines));
    const auto reports = DecodeRecordLines<TReplaceReport>(result, DecodeReplaceReport);
    ASSERT_EQ(reports.size(), 1);
    const auto orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 2u);
    // A replacement is a new bet with its own id; the old one stays in the book's list, hence two
    // orders. The report starts with the new bet at 3.3 for 10 and ends with the old id and the 10
    // cancelled from it.
    EXPECT_EQ(reports[0],
              (TReplaceReport{S(orders[1].BetId), 22, 0, btLay, 3.3, 10, 0, 0, S(betId), 10}));
    EXPECT_EQ(orders[1].PersistenceType, "PERSIST");
    const auto transactions = Api->TransReqs();
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0].AMethod, BetsQ("replaceOrders"));
    // One replaced bet counts once, though it involves both a cancellation and a placement.
    EXPECT_EQ(transactions[0].ABetCount, 1);
}

TEST_F(BetfairBetsTest, AReplacementWhosePlacePartFailsGivesNoLine)
{
    const std::string betId = RestingBet();
    TDoubleRejection rejection;
    rejection.ErrorCode = "INSUFFICIENT_FUNDS";
    // The cancel half is carried out and the placing half refused, which leaves the customer with
    // neither bet.
    rejection.PlacePartOnly = true;
    Betting->RejectNext("replaceOrders", rejection);
    QString result = BetsQ("stale");
    // This comes back as false with an empty result and no exception. False therefore does not
    // mean that nothing happened: the old bet is gone, as the checks below show.
    EXPECT_FALSE(Api->ReplaceBets(1, 100, false, 0, S(betId) + BetsQ(";E;NONE;22;0;L;10;0;3.4;3.3"), result));
    EXPECT_TRUE(result.isEmpty());
    // The exchange did cancel the old bet.
    EXPECT_DOUBLE_EQ(Betting->Order(betId).SizeRemaining, 0);
    // The single order is the old bet with nothing remaining; no new one was added.
    EXPECT_EQ(Betting->Orders("1.100").size(), 1u);

    // A new price off the ladder fails the same way.
    const std::string other = RestingBet();
    // Prices between 3 and 4 move in steps of 0.05, so 3.33 falls between 3.30 and 3.35.
    EXPECT_FALSE(Api->ReplaceBets(1, 100, false, 0, S(other) + BetsQ(";E;NONE;22;0;L;10;0;3.4;3.33"), result));
}

TEST_F(BetfairBetsTest, ReplaceFromARecordedReport)
{
    ServeRecorded("replaceOrders", "replace_orders.json");
    QString result;
    ASSERT_TRUE(Api->ReplaceBets(1, 125897784, false, 0, BetsQ("71968034904;E;NONE;9486865;0;L;2;0;1.01;1.02"), result));
    const auto reports = DecodeRecordLines<TReplaceReport>(result, DecodeReplaceReport);
    ASSERT_EQ(reports.size(), 1);
    // The new id comes first and the id sent in the line near the end. The two 2s are separate
    // amounts, the size placed and the size cancelled.
    EXPECT_EQ(reports[0],
              (TReplaceReport{BetsQ("71968276067"), 9486865, 0, btLay, 1.02, 2, 0, 0, BetsQ("71968034904"), 2}));
}

} // namespace
