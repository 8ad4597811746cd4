/*
 * Drives a stream client against a local exchange and checks three things: the exact lines it
 * sends, the events it reports and the state it keeps across connections. A typical test makes a
 * client, connects and logs in, pushes lines or closes the link from the exchange's side, then
 * compares recorded events with the client's own flags. Reports arrive asynchronously, so tests
 * wait for an event count, a barrier line or the client going inactive before they assert. Event
 * counts run on for the whole test, so a wait for a further event must ask for the old count plus
 * one. Stored clocks and market texts outlive a connection, and the resume tests build on that.
 */
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/stream_api.h>
#include <model/clock.h>
#include <tests/exchange/stream_api_fixture.h>
#include <tests/support/test_support.h>

#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The field list of a subscription to best offers only. A subscription to all offers asks for
// EX_ALL_OFFERS in place of the first entry, so its expected line is spelled out separately in the
// test.
const std::string kFields =
    R"("fields":["EX_BEST_OFFERS","EX_MARKET_DEF","EX_LTP","EX_TRADED_VOL","EX_TRADED","SP_PROJECTED"])";

// Puts `value` in place of every `marker` in a copy of the text. The marker must not be empty,
// because an empty one is found at every position.
std::string Replaced(std::string text, const std::string& marker, const std::string& value)
{
    // The search goes on behind the inserted value, so a value that itself holds the marker is not
    // replaced again and cannot keep the loop running.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

} // namespace

TEST_F(StreamApiTest, ConnectsAuthenticatesAndSubscribesWithTheExactLines)
{
    // The expected lines are compared as whole texts, so key order and the blanks after commas
    // count too. Ids are read back from the received line, because they come from a running
    // counter and cannot be written down in advance.
    auto client = NewClient();
    ConnectAndLogin(*client);
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(client->Active());
    EXPECT_TRUE(Last("connection").ConnectionId.startsWith(QStringLiteral("dbl-")));
    EXPECT_EQ(client->ConnectionId(), Last("connection").ConnectionId);

    const std::string auth = LastReceived("authentication");
    EXPECT_EQ(auth, R"({"op":"authentication", "id":)" + std::to_string(IdOf(auth))
                        + R"(, "appKey":"QmTvRkWpLsZdHgNb", "session":")" + Token + R"("})");
    EXPECT_EQ(Last("authentication").Id, IdOf(auth));

    client->OrderSubscription();
    ASSERT_TRUE(WaitFor("orderSubscription"));
    const std::string orders = LastReceived("orderSubscription");
    EXPECT_EQ(orders, R"({"op":"orderSubscription", "id":)" + std::to_string(IdOf(orders))
                          + R"(, "segmentationEnabled":false, "orderFilter":{"includeOverallPosition":true}})");
    EXPECT_TRUE(client->SubscribedToOC());
    EXPECT_FALSE(client->SubscribingToOC());
    // The id kept for the order subscription must be the one that went out in the request, so an
    // answer can be matched to it.
    int orderId = 0;
    ASSERT_TRUE(client->GetOrderSubsInfo(orderId));
    EXPECT_EQ(orderId, IdOf(orders));

    // The ids go in as 1.2,1.10 but are expected quoted and in text order: "1.10" comes before
    // "1.2" because '1' sorts before '2' at the third character.
    SubscribeMarkets(*client, QStringLiteral("1.2,1.10"));
    const std::string markets = LastReceived("marketSubscription");
    EXPECT_EQ(markets, R"({"op":"marketSubscription", "id":)" + std::to_string(IdOf(markets))
                           + R"(, "segmentationEnabled":false, "marketFilter":{"marketIds":["1.10","1.2"]}, )"
                           + R"("marketDataFilter":{"ladderLevels": 3, )" + kFields + "}}");
    EXPECT_TRUE(client->SubscribedToMC());
    EXPECT_FALSE(client->SubscribingToMC());
    QString ids;
    // Starts as the opposite of the expected value, so the check below also proves that the call
    // wrote to it.
    bool allOffers = true;
    ASSERT_TRUE(client->GetMarketSubscriptionInfo(ids, allOffers));
    EXPECT_EQ(ids, QStringLiteral(R"("1.10","1.2")"));
    EXPECT_FALSE(allOffers);

    // WaitFor compares with the total recorded so far. Without the earlier count, the answer to
    // the first subscription would end the wait at once.
    const int answers = Count("marketSubscription");
    // With all offers the third argument leaves no trace in the line: ladderLevels is absent,
    // although 3 is passed as before.
    client->MarketSubscription(QStringLiteral("1.7"), true, 3);
    ASSERT_TRUE(WaitFor("marketSubscription", answers + 1));
    const std::string all = LastReceived("marketSubscription");
    EXPECT_EQ(all, R"({"op":"marketSubscription", "id":)" + std::to_string(IdOf(all))
                       + R"(, "segmentationEnabled":false, "marketFilter":{"marketIds":["1.7"]}, )"
                       + R"("marketDataFilter":{"fields":["EX_ALL_OFFERS","EX_MARKET_DEF","EX_LTP","EX_TRADED_VOL",)"
                       + R"("EX_TRADED","SP_PROJECTED"]}})");

    // What is printed of the received lines never shows the token.
    int masked = 0;
    for (const std::string& line : Stream().ReceivedPrintable()) {
        EXPECT_EQ(line.find(Token), std::string::npos) << line;
        masked += line.find(R"("session":"***")") != std::string::npos ? 1 : 0;
    }
    // Exactly one line carries a session, the authentication. Counting the mask shows that the
    // token was replaced, not that the line was simply missing from the list.
    EXPECT_EQ(masked, 1);
}

TEST_F(StreamApiTest, RequestIdsComeFromOneCounter)
{
    // If the first take gives 41, the second must give 42 and the client's authentication
    // something above 42. The last check asks for greater, not equal, which leaves room for other
    // ids taken in between.
    const int first = TakeStreamRequestId();
    EXPECT_EQ(TakeStreamRequestId(), first + 1);
    auto client = NewClient();
    ConnectAndLogin(*client);
    EXPECT_GT(IdOf(LastReceived("authentication")), first + 1);
}

TEST_F(StreamApiTest, WrongTokenFailsAuthenticationAndTheClosedLinkIsReportedOnce)
{
    // Connect and Authenticate are called one by one here, since ConnectAndLogin would send the
    // test's valid token and wait for a success that must not come.
    auto client = NewClient();
    client->Connect();
    ASSERT_TRUE(WaitFor("connection"));
    client->Authenticate(QStringLiteral("not-a-session"));
    ASSERT_TRUE(WaitFor("authentication"));
    const TStreamEventRecord answer = Last("authentication");
    EXPECT_FALSE(answer.Ok);
    EXPECT_EQ(answer.ErrorCode, QStringLiteral("INVALID_SESSION_INFORMATION"));
    // The refusal itself announces that the link is closed, and the close then arrives as an event
    // of its own. Both are expected, but only one disconnect.
    EXPECT_TRUE(answer.ConnClosed);
    EXPECT_FALSE(client->ReadyToSubscribe());
    ASSERT_TRUE(WaitFor("disconnect"));
    EXPECT_EQ(Last("disconnect").ConnectionId, Last("connection").ConnectionId);
    // Counting is only meaningful once the client is inactive; before that a second report could
    // still be on its way.
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    EXPECT_EQ(Count("disconnect"), 1);
    // The client forgets its connection id at the end, so the id of the lost link has to be taken
    // from the recorded event.
    EXPECT_TRUE(client->ConnectionId().isEmpty());
}

TEST_F(StreamApiTest, CloseGivesOneDisconnectAndConnectWorksAgain)
{
    // The order subscription is there so that the check after the close sees SubscribedToOC fall
    // from true to false, not a flag that was never set.
    auto client = NewClient();
    ConnectAndLogin(*client);
    client->OrderSubscription();
    ASSERT_TRUE(WaitFor("orderSubscription"));
    Stream().CloseConnections();
    ASSERT_TRUE(WaitFor("disconnect"));
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    EXPECT_EQ(Count("disconnect"), 1);
    EXPECT_FALSE(client->Connected());
    EXPECT_FALSE(client->ReadyToSubscribe());
    EXPECT_FALSE(client->SubscribedToOC());

    // The same client object is used again. The disconnect count must still be 1 afterwards, so a
    // new login brings no late report of the old link.
    ConnectAndLogin(*client);
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(Count("disconnect"), 1);
}

TEST_F(StreamApiTest, IgnoredDisconnectIsNotReportedAndTheFlagClearsItself)
{
    // There is no disconnect event to wait for when the flag is set, so the client going inactive
    // serves as the sign that the close has been handled.
    auto client = NewClient();
    ConnectAndLogin(*client);
    client->SetIgnoreNextDisconnect(true);
    Stream().CloseConnections();
    // The socket's end reaches the user-interface thread after its
    // disconnect handler has run.
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    EXPECT_EQ(Count("disconnect"), 0);
    EXPECT_FALSE(client->ReadyToSubscribe());

    // Connect clears the flag again, so a second close is reported.
    client->SetIgnoreNextDisconnect(true);
    ConnectAndLogin(*client);
    Stream().CloseConnections();
    ASSERT_TRUE(WaitFor("disconnect"));
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    EXPECT_EQ(Count("disconnect"), 1);
}

TEST_F(StreamApiTest, DisconnectIsSilentAndKeepsTheSubscription)
{
    auto client = NewClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.5"));
    // A disconnect asked for by the caller ends the connection and clears the subscribed flag, but
    // the stored market text stays, so that a later subscription can resume from it.
    client->Disconnect();
    EXPECT_FALSE(client->Active());
    EXPECT_FALSE(client->Connected());
    EXPECT_FALSE(client->SubscribedToMC());
    EXPECT_TRUE(Stream().WaitForOpenCount(0));
    // The absence of an event cannot be waited for. Running the event loop for a moment gives a
    // queued disconnect the chance to show up before it is counted.
    PumpEvents(20);
    EXPECT_EQ(Count("disconnect"), 0);
    QString ids;
    bool allOffers = true;
    EXPECT_TRUE(client->GetMarketSubscriptionInfo(ids, allOffers));
    EXPECT_EQ(ids, QStringLiteral(R"("1.5")"));
}

TEST_F(StreamApiTest, ConnectWithoutSessionTokenRaises)
{
    // The token is cleared before the client exists. The error comes straight out of Connect as an
    // exception, not as a failed "connection" event, and it must leave the client inactive.
    ClearGlobalSessionToken();
    auto client = NewClient();
    try {
        client->Connect();
        FAIL() << "Connect did not raise";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QLatin1String(TStreamAPI::NoSessionTokenText));
    }
    EXPECT_FALSE(client->Active());
}

// One way for the TLS handshake to fail: the certificate a second exchange presents and the error
// code the client must report for it.
struct TRefusedCase {
    TDoubleCertificate Certificate;
    const char* ErrorCode;
};

// Joins the stream fixture with a test parameter, so that GetParam gives the refused case while
// clients and events work as in the plain tests.
class StreamApiRefusedTest : public StreamApiTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(StreamApiRefusedTest, AnUntrustedOrWrongHostCertificateFailsTheConnect)
{
    // Only the stream address points to this second exchange; BaseURL stays with the fixture's
    // own. The failure can therefore come only from the stream's certificate.
    TExchangeDouble other(GetParam().Certificate);
    other.Start();
    QHash<QString, QString> values;
    values.insert(QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl()));
    values.insert(QStringLiteral("Stream"), QString::fromStdString(other.Stream().BaseUrl()));
    values.insert(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
    Endpoints().Apply(values);

    auto client = NewClient();
    client->Connect();
    ASSERT_TRUE(WaitFor("connection"));
    const TStreamEventRecord report = Last("connection");
    EXPECT_FALSE(report.Ok);
    EXPECT_EQ(report.ErrorCode, QLatin1String(GetParam().ErrorCode));
    EXPECT_FALSE(report.ErrorMsg.isEmpty());
    EXPECT_TRUE(report.ConnectionId.isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    // A link that never stood is reported through "connection" alone. A disconnect on top would
    // make one failure look like two events.
    EXPECT_EQ(Count("disconnect"), 0);
    EXPECT_EQ(other.Stream().AcceptedCount(), 0);
    // NewClient may have kept the client in Api as well, so both references have to go before the
    // exchange the client was pointed at is stopped.
    client.reset();
    Api.reset();
    other.Stop();
}

// Both causes are expected under the same code: callers can tell a TLS failure from a refused
// port, but not an unknown issuer from a wrong host by the code.
INSTANTIATE_TEST_SUITE_P(Certificates, StreamApiRefusedTest,
                         ::testing::Values(TRefusedCase{TDoubleCertificate::UntrustedIssuer, "EStreamTlsError"},
                                           TRefusedCase{TDoubleCertificate::WrongHost, "EStreamTlsError"}));

TEST_F(StreamApiTest, ARefusedPortFailsTheConnect)
{
    QHash<QString, QString> values;
    values.insert(QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl()));
    // Port 1 on the loopback address is expected to have no listener, so the TCP connect itself
    // fails. The code must differ from the TLS one, as no handshake was reached.
    values.insert(QStringLiteral("Stream"), QStringLiteral("https://127.0.0.1:1"));
    Endpoints().Apply(values);
    auto client = NewClient();
    client->Connect();
    ASSERT_TRUE(WaitFor("connection"));
    EXPECT_FALSE(Last("connection").Ok);
    EXPECT_EQ(Last("connection").ErrorCode, QStringLiteral("EStreamConnectError"));
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    EXPECT_EQ(Count("disconnect"), 0);
}

TEST_F(StreamApiTest, ResumesWithBothClocksAfterImageAndDelta)
{
    // The image gives the first pair of clocks, InitialClk and dbl0; the change pushed below moves
    // the second to dbl1. The resumed request must carry the image's initial clock together with
    // the change's clock.
    Stream().SetMarketImage(R"([{"id":"1.10","img":true,"rc":[{"id":11,"ltp":2.0}]},{"id":"1.2","img":true}])");
    auto client = NewClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.2,1.10"));
    Stream().PushMarketChange(R"([{"id":"1.2","rc":[{"id":11,"ltp":3.0}]}])");
    // The change has to be handled before the disconnect, or the client would still hold dbl0 and
    // ask to resume from there.
    Barrier();

    client->Disconnect();
    ConnectAndLogin(*client);
    QString ids;
    bool allOffers = false;
    ASSERT_TRUE(client->GetMarketSubscriptionInfo(ids, allOffers));
    // Handing back the stored text unchanged is what asks for a resume. The exchange then sends
    // only what came after the image, which is the change to 1.2 and nothing for 1.10.
    SubscribeMarkets(*client, ids);
    const std::string resumed = LastReceived("marketSubscription");
    EXPECT_NE(resumed.find(std::string(R"(]}, "initialClk":")") + TDoubleStream::InitialClk
                           + R"(", "clk":"dbl1"})"),
              std::string::npos)
        << resumed;
    const std::string answer = Stream().Sent().back();
    EXPECT_NE(answer.find(R"("ct":"RESUB_DELTA")"), std::string::npos) << answer;
    EXPECT_EQ(answer.find(R"("id":"1.10")"), std::string::npos) << "only the later change comes again";

    // Any other text than the stored one starts afresh.
    ASSERT_TRUE(client->GetMarketSubscriptionInfo(ids, allOffers));
    // The first three name the same two markets, but differ from the stored "1.10","1.2" in
    // quotes, order or both. So the comparison is by text, not by the set of markets; the fourth
    // adds a market.
    const QStringList others = {QStringLiteral("1.2,1.10"), QStringLiteral(R"("1.2","1.10")"),
                                QStringLiteral("1.10,1.2"), ids + QStringLiteral(R"(,"1.3")")};
    for (const QString& text : others) {
        SubscribeMarkets(*client, text);
        const std::string line = LastReceived("marketSubscription");
        EXPECT_EQ(line.find("initialClk"), std::string::npos) << text.toStdString() << ": " << line;
        EXPECT_NE(Stream().Sent().back().find(R"("ct":"SUB_IMAGE")"), std::string::npos);
    }
    EXPECT_NE(LastReceived("marketSubscription").find(R"(["1.10","1.2","1.3"])"), std::string::npos);
}

// The local exchange keeps an image as its items' texts and sends each
// subscription the items of its markets, whatever the texts hold.
TEST_F(StreamApiTest, TheImageCarriesTheSubscribedItemsWhole)
{
    // The items are awkward on purpose: brackets, braces and escaped quotes inside a string, an
    // item without an id, nested arrays, and a string ending in an escaped backslash, where the
    // quote after it does close the string.
    const std::string items[] = {
        R"({"id":"1.10","img":true,"marketDefinition":{"venue":"A, \"B\" [C] {D}","runners":[]}})",
        R"({"img":true,"note":"no id"})",
        R"({"id":"1.2","img":true,"rc":[{"id":11,"atb":[[1.5,2.25],[1.6,3]]}]})",
        R"({"id":"1.3","img":true,"marketDefinition":{"venue":"\\"}})",
    };
    // Uneven blanks and a line break around the items check that splitting does not depend on
    // tight formatting.
    Stream().SetMarketImage(" [ " + items[0] + " ,\n" + items[1] + "," + items[2] + "," + items[3] + " ] ");
    auto client = NewClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.10,1.2"));
    Barrier();
    const std::string sent = Stream().Sent().back();
    const nlohmann::json answer = nlohmann::json::parse(sent);
    ASSERT_EQ(answer.value("ct", ""), "SUB_IMAGE") << sent;
    ASSERT_TRUE(answer["mc"].is_array()) << sent;
    ASSERT_EQ(answer["mc"].size(), 2u) << sent;
    // Compared as parsed JSON, so only content counts. Of the four items the first and third are
    // expected: the second has no id and 1.3 was not subscribed.
    EXPECT_EQ(answer["mc"][0], nlohmann::json::parse(items[0]));
    EXPECT_EQ(answer["mc"][1], nlohmann::json::parse(items[2]));
    // The image must be a complete array: a lone object and an array without its closing bracket
    // are both refused.
    EXPECT_THROW(Stream().SetMarketImage(R"({"id":"1.2"})"), std::invalid_argument);
    EXPECT_THROW(Stream().SetMarketImage(R"([{"id":"1.2"})"), std::invalid_argument);
}

// A pushed line and the clocks the next subscription must carry. An empty InitialClk means that
// the one from the exchange's image is still expected.
struct TClockCase {
    const char* Name;
    const char* Line; // "%ID%" stands for the subscription's id
    const char* InitialClk;
    const char* Clk;
};

TEST_F(StreamApiTest, ClocksAreStoredPerChangeType)
{
    const std::string image = TDoubleStream::InitialClk;
    // Each case starts from InitialClk and dbl0, since the subscription ending the case before
    // brought a fresh pair. An image or resume without initialClk changes neither clock; a plain
    // delta moves only clk; a heartbeat, a foreign id or an order change moves nothing.
    const TClockCase cases[] = {
        {"image", R"({"op":"mcm","id":%ID%,"initialClk":"I1","clk":"C1","ct":"SUB_IMAGE","mc":[]})", "I1", "C1"},
        {"image without initialClk", R"({"op":"mcm","id":%ID%,"clk":"C1","ct":"SUB_IMAGE"})", "", "dbl0"},
        {"delta", R"({"op":"mcm","id":%ID%,"clk":"C2","pt":1,"mc":[]})", "", "C2"},
        {"delta with empty ct", R"({"op":"mcm","id":%ID%,"ct":"","clk":"C3"})", "", "C3"},
        {"delta without clk", R"({"op":"mcm","id":%ID%,"mc":[]})", "", "dbl0"},
        {"resume", R"({"op":"mcm","id":%ID%,"initialClk":"I4","clk":"C4","ct":"RESUB_DELTA"})", "I4", "C4"},
        {"resume without initialClk", R"({"op":"mcm","id":%ID%,"clk":"C4","ct":"RESUB_DELTA"})", "", "dbl0"},
        {"heartbeat", R"({"op":"mcm","id":%ID%,"clk":"C5","ct":"HEARTBEAT"})", "", "dbl0"},
        {"another subscription", R"({"op":"mcm","id":%OTHER%,"clk":"C6"})", "", "dbl0"},
        {"id as a string", R"({"op":"mcm","id":"%ID%","clk":"C7"})", "", "C7"},
        {"order change", R"({"op":"ocm","id":%ID%,"clk":"C8"})", "", "dbl0"},
    };
    auto client = NewClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.1"));
    for (const TClockCase& entry : cases) {
        SCOPED_TRACE(entry.Name);
        // Read anew in each pass, because every resubscription gets a new id and a line with the
        // old one would count as another subscription's.
        const int id = IdOf(LastReceived("marketSubscription"));
        // With id 12, %ID% becomes 12 and %OTHER% becomes 1012, an id this client has not used for
        // its market subscription.
        std::string line = Replaced(entry.Line, "%ID%", std::to_string(id));
        Stream().PushLine(Replaced(line, "%OTHER%", std::to_string(id + 1000)));
        Barrier();
        QString ids;
        bool allOffers = false;
        ASSERT_TRUE(client->GetMarketSubscriptionInfo(ids, allOffers));
        SubscribeMarkets(*client, ids);
        const std::string initialClk = *entry.InitialClk ? entry.InitialClk : image;
        EXPECT_NE(LastReceived("marketSubscription")
                      .find(R"("initialClk":")" + initialClk + R"(", "clk":")" + entry.Clk + R"("})"),
                  std::string::npos)
            << LastReceived("marketSubscription");
    }
}

TEST_F(StreamApiTest, OrderSubscriptionResumesWithItsClocks)
{
    Stream().SetOrderImage(R"([{"id":"1.5","orc":[]}])");
    auto client = NewClient();
    ConnectAndLogin(*client);
    client->OrderSubscription();
    ASSERT_TRUE(WaitFor("orderSubscription"));
    Stream().PushOrderChange(R"([{"id":"1.5"}])");
    Barrier();
    // The resume needs no new connection: a second subscription on the same link already carries
    // the stored clocks.
    client->OrderSubscription();
    ASSERT_TRUE(WaitFor("orderSubscription", 2));
    const std::string line = LastReceived("orderSubscription");
    EXPECT_NE(line.find(std::string(R"("orderFilter":{"includeOverallPosition":true}, "initialClk":")")
                        + TDoubleStream::InitialClk + R"(", "clk":"dbl1"})"),
              std::string::npos)
        << line;
    // The wait above ends at the subscription's answer. The barrier makes sure that the change
    // following it has been sent as well.
    Barrier();
    EXPECT_NE(Stream().Sent().back().find(R"("ct":"RESUB_DELTA")"), std::string::npos);
}

TEST_F(StreamApiTest, Status503OnAnOrderChangeSetsOnlyTheOrderTime)
{
    // With a manual clock the stored times can be compared for equality. It is installed before
    // the client is made, so no time is taken from the real clock.
    TManualClock clock(46000.25);
    TScopedClock scoped(clock);
    auto client = NewClient();
    ConnectAndLogin(*client);
    Stream().PushLine(R"({"op":"ocm","id":5,"status":503})");
    Barrier();
    EXPECT_EQ(client->Last503OCMTime(), clock.Now());
    EXPECT_EQ(client->Last503MCMTime(), 0.0);

    // Moving the clock on separates the two times: the market time must match the new value while
    // the order time stays at the old one. The status comes once as a number and once as a string.
    clock.Advance(60000);
    Stream().PushLine(R"({"op":"mcm","id":2,"status":503})");
    Stream().PushLine(R"({"op":"mcm","id":2,"status":"503"})");
    Barrier();
    EXPECT_EQ(client->Last503MCMTime(), clock.Now());
    EXPECT_LT(client->Last503OCMTime(), clock.Now());
}

TEST_F(StreamApiTest, FailedSubscriptionLeavesTheSubscribedFlag)
{
    auto client = NewClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.1"));
    ASSERT_TRUE(client->SubscribedToMC());
    // The first subscription succeeded, and the exchange is told to refuse the next. Afterwards
    // the pending flag is gone but SubscribedToMC stays true, as the refused request does not undo
    // the earlier subscription.
    Stream().FailNext("marketSubscription", "INVALID_INPUT", "Bad market filter");
    client->MarketSubscription(QStringLiteral("1.1,1.2"), false, 3);
    ASSERT_TRUE(WaitFor("marketSubscription", 2));
    const TStreamEventRecord answer = Last("marketSubscription");
    EXPECT_FALSE(answer.Ok);
    EXPECT_EQ(answer.ErrorCode, QStringLiteral("INVALID_INPUT"));
    EXPECT_EQ(answer.ErrorMsg, QStringLiteral("Bad market filter"));
    EXPECT_FALSE(answer.ConnClosed);
    EXPECT_FALSE(client->SubscribingToMC());
    EXPECT_TRUE(client->SubscribedToMC());
}

TEST_F(StreamApiTest, MoreThan200MarketsAreRefusedAndTheConnectionStaysOpen)
{
    auto client = NewClient();
    ConnectAndLogin(*client);
    // Builds a plain comma list of distinct ids: ids(3) gives 1.500,1.501,1.502.
    auto ids = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(QStringLiteral("1.%1").arg(500 + i));
        return list.join(QLatin1Char(','));
    };
    // One above the limit. The refusal must leave the link open, which the 200 ids sent next over
    // the same connection confirm.
    client->MarketSubscription(ids(201), false, 3);
    ASSERT_TRUE(WaitFor("marketSubscription", 1));
    const TStreamEventRecord refused = Last("marketSubscription");
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(refused.ErrorCode, QStringLiteral("SUBSCRIPTION_LIMIT_EXCEEDED"));
    EXPECT_FALSE(refused.ConnClosed);
    EXPECT_FALSE(client->SubscribedToMC());
    EXPECT_EQ(Stream().OpenCount(), 1);

    // The same connection takes 200.
    client->MarketSubscription(ids(200), false, 3);
    ASSERT_TRUE(WaitFor("marketSubscription", 2));
    EXPECT_TRUE(Last("marketSubscription").Ok);
    const auto open = Stream().ConnectionIds();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(Stream().MarketIdsOf(open.front()).size(), 200u);
}

TEST_F(StreamApiTest, StatusWithoutAKnownIdGoesToOnStatus)
{
    auto client = NewClient();
    ConnectAndLogin(*client);
    // The login may have left status events behind, so the waits below count from here.
    const int before = Count("status");
    // The id comes as a string and must arrive as the number 987654. No request of this client is
    // waiting under it, so the line goes to the general status event.
    Stream().PushLine(R"({"op":"status","id":"987654","statusCode":"FAILURE","errorCode":"TIMEOUT",)"
                      R"("errorMessage":"late","connectionClosed":false})");
    ASSERT_TRUE(WaitFor("status", before + 1));
    const TStreamEventRecord status = Last("status");
    EXPECT_EQ(status.Id, 987654);
    EXPECT_FALSE(status.Ok);
    EXPECT_EQ(status.ErrorCode, QStringLiteral("TIMEOUT"));
    EXPECT_EQ(status.ErrorMsg, QStringLiteral("late"));
    // Error texts belong to failures only.
    Stream().PushLine(R"({"op":"status","statusCode":"SUCCESS","errorCode":"X","errorMessage":"Y"})");
    ASSERT_TRUE(WaitFor("status", before + 2));
    EXPECT_TRUE(Last("status").Ok);
    EXPECT_TRUE(Last("status").ErrorCode.isEmpty());
}

TEST_F(StreamApiTest, LinesThatAreNotJsonObjectsAreIgnored)
{
    auto client = NewClient();
    ConnectAndLogin(*client);
    // Plain text, JSON that is no object, objects cut short, an unknown op and a missing op. The
    // barrier after them shows that the client still reads on.
    for (const char* line : {"hello", "[1,2,3]", "42", R"({"op":)", R"({"op":"status","id":1)", R"("op")",
                             R"({"op":"unknown","id":3})", R"({"id":4})"})
        Stream().PushLine(line);
    Barrier();
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(Count("disconnect"), 0);
}

// Takes one line as its parameter, so that each failing line gets a client and a connection of its
// own.
class StreamApiFailingLineTest : public StreamApiTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StreamApiFailingLineTest, ALineFailingInTheWorkThreadEndsTheConnectionOnce)
{
    auto client = NewClient();
    ConnectAndLogin(*client);
    Stream().PushLine(GetParam());
    ASSERT_TRUE(WaitFor("disconnect"));
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    // Checked from the exchange's side: the client must really close the socket, not just mark
    // itself as disconnected.
    EXPECT_TRUE(Stream().WaitForOpenCount(0)) << "the socket thread was not dropped";
    EXPECT_FALSE(client->Connected());
    EXPECT_FALSE(client->ReadyToSubscribe());
    PumpEvents(20);
    EXPECT_EQ(Count("disconnect"), 1);

    // A new login and a handled barrier show that the failure left nothing behind that would end
    // the next connection.
    ConnectAndLogin(*client);
    Barrier();
    EXPECT_EQ(Count("disconnect"), 1);
}

// Unlike the ignored lines, these have a known op but a value of the wrong kind or range. An id of
// 99999999999 is above 2147483647, the largest 32-bit int, and a clk of 5 is a number where text
// is expected.
INSTANTIATE_TEST_SUITE_P(Lines, StreamApiFailingLineTest,
                         ::testing::Values(R"({"op":"status","id":"x.y","statusCode":"SUCCESS"})",
                                           R"({"op":"mcm","id":1,"clk":5})",
                                           R"({"op":"connection","connectionId":7})",
                                           R"({"op":"status","id":1.5})",
                                           R"({"op":"status","id":99999999999})",
                                           R"({"op":"status","connectionClosed":"yes"})",
                                           R"({"op":"mcm","id":1,"mc":[{"id":"x.y"}]})",
                                           R"({"op":"mcm","id":1,"mc":[{"id":"1.2","rc":[{"id":11,"ltp":"abc"}]}]})",
                                           R"({"op":"ocm","id":1,"oc":[{"id":"1.2","orc":[{"id":"eleven"}]}]})"));

// A bad line ends its connection; the lines read with it must not reach the
// next connection, or it would end as soon as it starts.
TEST_F(StreamApiTest, LinesLeftByAFailedConnectionDoNotReachTheNextOne)
{
    auto client = NewClient();
    ConnectAndLogin(*client);
    std::string bytes;
    // The first copy already ends the connection; the others are there to be left over. PushRaw
    // gets the line ends written out, and one single push makes it likely that many lines are read
    // together.
    for (int i = 0; i < 200; ++i)
        bytes += std::string(R"({"op":"mcm","id":1,"clk":5})") + "\r\n";
    Stream().PushRaw(bytes);
    ASSERT_TRUE(WaitFor("disconnect"));
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));

    ConnectAndLogin(*client);
    // A status line without an id must come through on the new connection. A leftover bad line
    // would end it and raise the disconnect count to 2.
    const int statuses = Count("status");
    Stream().PushLine(R"({"op":"status","statusCode":"SUCCESS","connectionClosed":false})");
    ASSERT_TRUE(WaitFor("status", statuses + 1));
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(Count("disconnect"), 1);
}

TEST_F(StreamApiTest, MutatedLinesNeverCrashTheClient)
{
    const std::vector<std::string> samples = {
        R"({"op":"connection","connectionId":"002-051134157842-432409"})",
        R"({"op":"status","id":2,"statusCode":"FAILURE","errorCode":"X","errorMessage":"m","connectionClosed":true})",
        R"({"op":"mcm","id":2,"initialClk":"ab","clk":"AAAA","pt":1,"ct":"SUB_IMAGE","mc":[{"id":"1.2"}]})",
        R"({"op":"ocm","id":3,"clk":"B","status":503,"oc":[{"id":"1.3","orc":[]}]})",
    };
    // The fixed seed gives the same random numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20261214);
    auto client = NewClient();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (!client->Connected()) {
            // The previous round may have ended the link in the middle of its lines. Disconnect
            // puts the client back to rest before it connects again.
            client->Disconnect();
            ConnectAndLogin(*client);
        }
        std::string bytes;
        for (int i = 0; i < 40; ++i) {
            // Line ends inside a mutated line would only split it in two.
            std::string line = MutatedStreamLine(samples[random() % samples.size()], random, 4);
            std::replace(line.begin(), line.end(), '\n', ' ');
            bytes += line + "\r\n";
        }
        // A mutated status line can arrive before a bad line ends the
        // connection: the round ends only at its own barrier or a disconnect.
        const int barrier = 900000 + round;
        const int disconnects = Count("disconnect");
        Stream().PushRaw(bytes + R"({"op":"status","id":)" + std::to_string(barrier)
                         + R"(,"statusCode":"SUCCESS"})" + "\r\n");
        // The count is checked first, because Last is only meaningful once a status has been
        // recorded.
        ASSERT_TRUE(PumpUntil([&] {
            return Count("disconnect") > disconnects || (Count("status") > 0 && Last("status").Id == barrier);
        }));
        // Gives a link that is going down up to 200 ms to finish. The result is not checked, since
        // the next round looks at Connected itself.
        PumpUntil([&] { return client->Connected() || !client->Active(); }, 200);
    }
}
