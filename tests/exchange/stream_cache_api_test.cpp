/*
 * Runs a stream client against the stream and betting doubles and checks what its market and order
 * change events carry. Handlers set on the client copy each event into a list under a lock, since
 * events come on another thread, and the tests read copies of that list. A test logs in,
 * subscribes, pushes changes and waits on a barrier or a condition before it looks at the list.
 * Where a reference is needed, the same changes are also read straight into a cache owned by the
 * test, and the client has to end in the same state.
 */
#include "stream_api_fixture.h"

#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <exchange/stream_order_cache.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>

#include <mutex>
#include <string>
#include <vector>

namespace {

// What the market change events of a client carried: the cache as the
// report prints it, copied on the work thread.
class StreamCacheApiTest : public StreamApiTest {
protected:
    // The handler captures this, so a client made here must not fire once the fixture is gone. It
    // turns the market into text during the call, because md refers to a market that later changes
    // go on altering.
    std::shared_ptr<TStreamAPI> NewCachingClient()
    {
        auto client = NewClient();
        client->OnMarketChange = [this](TStreamAPI&, TMarketData& md, bool fake) {
            std::lock_guard<std::mutex> locker(FChangeLock);
            FChanges.push_back({md.MarketId, fake, MarketDataReport(md), md.ItemsSinceFired});
        };
        return client;
    }
    struct TChange {
        int MarketId = 0;
        bool Fake = false;
        std::string Report;
        int Items = 0;
    };
    std::vector<TChange> Changes() const
    {
        std::lock_guard<std::mutex> locker(FChangeLock);
        return FChanges;
    }
    // The report of the market as a re-delivery gives it.
    std::string FakeReport(TStreamAPI& client, int exchangeId, int marketId)
    {
        // The count is taken before the request, so the wait below ends only when a further event
        // has been added to those already there.
        const std::size_t before = Changes().size();
        client.NotifyMarketChange(exchangeId, marketId);
        EXPECT_TRUE(PumpUntil([&] { return Changes().size() > before; }));
        const auto changes = Changes();
        // A failed EXPECT_TRUE does not stop the function, and back() on an empty vector is
        // undefined, so a wait that ran out has to leave here. The empty text returned then fails
        // the caller's own comparison.
        if (changes.size() <= before)
            return {};
        EXPECT_TRUE(changes.back().Fake);
        return changes.back().Report;
    }

private:
    mutable std::mutex FChangeLock;
    std::vector<TChange> FChanges;
};

TEST_F(StreamCacheApiTest, ChangesReachTheCacheAndEveryMarketItemFiresOnce)
{
    Stream().SetMarketImage(
        R"([{"id":"1.5","marketDefinition":{"status":"OPEN","runners":[{"id":11,"status":"ACTIVE"}]},"rc":[{"id":11,"ltp":2.5}]}])");
    auto client = NewCachingClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.5,1.6"));
    Stream().PushMarketChange(R"([{"id":"1.5","rc":[{"id":11,"ltp":3.0,"atb":[[3.0,4]]}]},{"id":"1.6"}])");
    Barrier();
    auto changes = Changes();
    // One event comes from the image of 1.5 and two from the pushed message, one for each of its
    // items. The item for 1.6 holds nothing but its id and still fires.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].MarketId, 5);
    EXPECT_EQ(changes[1].MarketId, 5);
    EXPECT_EQ(changes[2].MarketId, 6);
    for (const auto& change : changes)
        EXPECT_FALSE(change.Fake);
    // The 3 after ACTIVE is the new ltp, which replaced the image's 2.5, and the later pair 3, 4
    // is the offer that atb brought.
    EXPECT_EQ(changes[1].Report, "1.5\tOPEN\t11\t0\tACTIVE\t3\t0\t0\t3\t4\t\t\t\t\t\t\t\t\t\t\n");

    EXPECT_EQ(FakeReport(*client, 1, 5), changes[1].Report);
    // Market 99 was never sent. The barrier gives a wrong event the time to arrive, and the count
    // stays at the three real events plus the one re-delivery.
    client->NotifyMarketChange(1, 99);
    Barrier();
    EXPECT_EQ(Changes().size(), 4u) << "no cache, no event";
}

// Many price changes of two markets sent at once: however many of them
// wait together (and are then pushed as one), every change is counted by
// the event that brings it, each market's last event shows its final
// state, and the barrier's status is heard after them all.
TEST_F(StreamCacheApiTest, WaitingChangesOfAMarketComeTogetherWithNoneLost)
{
    const std::string image
        = R"([{"id":"1.5","marketDefinition":{"status":"OPEN","runners":[{"id":11,"status":"ACTIVE"}]}},)"
          R"({"id":"1.6","marketDefinition":{"status":"OPEN","runners":[{"id":21,"status":"ACTIVE"}]}}])";
    Stream().SetMarketImage(image);
    auto client = NewCachingClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.5,1.6"));
    // Events up to here belong to the images and carry no pushed change, so the sums below start
    // after them.
    const std::size_t imaged = Changes().size();
    TStreamMarketCache reference;
    TStreamCacheReader reader(&reference);
    ASSERT_TRUE(reader.ReadLine(R"({"op":"mcm","id":1,"ct":"SUB_IMAGE","mc":)" + image + "}"));
    constexpr int Sent = 400;
    // Even rounds change the back side of 1.5 and odd rounds the lay side of 1.6. Prices repeat
    // every 50 rounds, so later amounts overwrite earlier ones: round 2 sets 2.02 to 2 and round
    // 52 sets it to 52. A lost or reordered change therefore shows in the final ladders.
    for (int i = 0; i < Sent; ++i) {
        const std::string price = std::to_string(2 + (i % 50) / 100.0);
        const std::string items = i % 2 == 0
            ? R"([{"id":"1.5","rc":[{"id":11,"ltp":)" + price + R"(,"atb":[[)" + price + "," + std::to_string(i) + "]]}]}]"
            : R"([{"id":"1.6","rc":[{"id":21,"ltp":)" + price + R"(,"atl":[[)" + price + "," + std::to_string(i) + "]]}]}]";
        Stream().PushMarketChange(items);
        ASSERT_TRUE(reader.ReadLine(R"({"op":"mcm","id":1,"clk":"c","mc":)" + items + "}"));
    }
    Barrier();
    const auto changes = Changes();
    int items = 0;
    std::string last[2];
    for (std::size_t k = imaged; k < changes.size(); ++k) {
        EXPECT_FALSE(changes[k].Fake);
        EXPECT_GE(changes[k].Items, 1) << "an event brings at least the change that fired it";
        // A merged event counts the changes it stands for: three changes delivered as one add 3
        // here. The sum must reach 400 however the changes were grouped, while the number of
        // events may be lower.
        items += changes[k].Items;
        last[changes[k].MarketId == 5 ? 0 : 1] = changes[k].Report;
    }
    EXPECT_EQ(items, Sent) << "every change brought once";
    EXPECT_LE(changes.size() - imaged, static_cast<std::size_t>(Sent));
    EXPECT_EQ(last[0], MarketDataReport(*reference.Find(1, 5)));
    EXPECT_EQ(last[1], MarketDataReport(*reference.Find(1, 6)));
}

TEST_F(StreamCacheApiTest, AMalformedChangeKeepsWhatWasAppliedAndTheClockForAResume)
{
    auto client = NewCachingClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QStringLiteral("1.5"));
    Stream().PushMarketChange(R"([{"id":"1.5","marketDefinition":{"runners":[{"id":11,"status":"ACTIVE"}]}}])");
    Barrier();
    // Taken after the barrier and before the bad message, so this is the clock of the last message
    // that was applied whole.
    const std::string goodClk = Stream().LastClk();
    // The first item is good and sets ltp to 4.5. The second has a text where tv needs a number,
    // so the message fails after part of it was applied.
    Stream().PushMarketChange(R"([{"id":"1.5","rc":[{"id":11,"ltp":4.5}]},{"id":"1.5","rc":[{"id":11,"tv":"x"}]}])");
    ASSERT_TRUE(WaitFor("disconnect"));
    ASSERT_TRUE(PumpUntil([&] { return !client->Active(); }));
    // Events are pumped a little longer so that a second disconnect report for the same failure
    // would be counted.
    PumpEvents(20);
    EXPECT_EQ(Count("disconnect"), 1);

    // The failed message comes again on resume: its clock was not kept.
    ConnectAndLogin(*client);
    QString ids;
    bool allOffers = false;
    ASSERT_TRUE(client->GetMarketSubscriptionInfo(ids, allOffers));
    client->MarketSubscription(ids, allOffers, 3);
    ASSERT_TRUE(WaitFor("disconnect", 2)) << "the resumed delta carries the bad item again";
    EXPECT_NE(LastReceived("marketSubscription").find("\"clk\":\"" + goodClk + "\""), std::string::npos)
        << LastReceived("marketSubscription");
    // No subscription follows this login, so the report can only come from the cache the client
    // kept across the disconnects.
    ConnectAndLogin(*client);
    EXPECT_NE(FakeReport(*client, 1, 5).find("\t4.5\t"), std::string::npos) << "the first item stayed applied";
}

// The "mc" arrays of a recorded file's market change lines.
std::vector<std::string> RecordedChanges(const QString& relativePath, std::string& marketId)
{
    std::vector<std::string> changes;
    QFile file(FixturesDir() + QLatin1Char('/') + relativePath);
    // A file that cannot be opened gives an empty list, which the caller's check on the number of
    // changes turns into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return changes;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const auto message = nlohmann::json::parse(line.constData(), line.constData() + line.size());
        if (message.value("op", "") != "mcm" || !message.contains("mc"))
            continue;
        // An item without an id leaves marketId as it was. With several markets in the file the
        // last id would win, so the caller needs a recording of one market.
        for (const auto& item : message["mc"])
            marketId = item.value("id", marketId);
        changes.push_back(message["mc"].dump());
    }
    return changes;
}

TEST_F(StreamCacheApiTest, ARecordedMarketReplayedWithAForcedCloseEndsAsAnUninterruptedRun)
{
    std::string marketId;
    const std::vector<std::string> changes =
        RecordedChanges(QStringLiteral("flumine/tests/resources/1.197931750"), marketId);
    ASSERT_GT(changes.size(), 10u);

    // The uninterrupted run, straight into a cache.
    TStreamMarketCache reference;
    TStreamCacheReader reader(&reference);
    for (const std::string& items : changes)
        ASSERT_TRUE(reader.ReadLine(R"({"op":"mcm","id":1,"clk":"c","mc":)" + items + "}"));
    // This is the report of the whole cache, and at the end it is compared with the report of a
    // single market. The two can be equal only if the recording holds one market.
    const std::string expected = MarketCacheReport(reference);
    ASSERT_FALSE(expected.empty());

    auto client = NewCachingClient();
    ConnectAndLogin(*client);
    SubscribeMarkets(*client, QString::fromStdString(marketId));
    const std::size_t half = changes.size() / 2;
    for (std::size_t i = 0; i < half; ++i)
        Stream().PushMarketChange(changes[i]);
    Barrier();
    Stream().CloseConnections();
    ASSERT_TRUE(WaitFor("disconnect"));
    // These changes are pushed after the client has lost its connection, so they can reach it only
    // through the subscription made after the next login.
    for (std::size_t i = half; i < changes.size(); ++i)
        Stream().PushMarketChange(changes[i]);

    client->Disconnect();
    ConnectAndLogin(*client);
    QString ids;
    bool allOffers = false;
    ASSERT_TRUE(client->GetMarketSubscriptionInfo(ids, allOffers));
    SubscribeMarkets(*client, ids);
    // A fresh image could lead to the same final state, so the line sent last is checked to show
    // that the client really resumed.
    EXPECT_NE(Stream().Sent().back().find(R"("ct":"RESUB_DELTA")"), std::string::npos);
    // The id splits at the point: "1.197931750" gives exchange 1 and market 197931750.
    const int exchangeId = std::stoi(marketId.substr(0, marketId.find('.')));
    const int number = std::stoi(marketId.substr(marketId.find('.') + 1));
    EXPECT_EQ(FakeReport(*client, exchangeId, number), expected);
}

// What the order change events carried, copied on the work thread.
struct TOrderEvent {
    int MarketId = 0;
    bool Fake = false;
    TValidationStatus Valid = vsUnknown;
    std::vector<std::string> Bets; // "id:matches"
};

TEST_F(StreamCacheApiTest, OrderChangesAreReconciledOverApiNgWithTheMissingBetsOnly)
{
    TDoubleBetting betting;
    betting.Install(Double());
    TDoubleMarket market;
    market.MarketId = "1.100";
    TDoubleRunner runner;
    runner.SelectionId = 11;
    runner.Name = "Home";
    market.Runners = {runner};
    betting.AddMarket(market);
    TDoubleOrder order;
    order.MarketId = "1.100";
    order.SelectionId = 11;
    order.Price = 2;
    order.Size = 5;
    order.SizeRemaining = 5;
    const std::string betId = betting.AddOrder(order);
    // The first bet is matched in two parts, 3 and 2, which fill its size of 5. The second has one
    // match of 1 and is never named on the stream, so it must not appear in what the client asks
    // for.
    betting.MatchOrder(betId, 3);
    betting.MatchOrder(betId, 2);
    const std::string otherId = betting.AddOrder(order);
    betting.MatchOrder(otherId, 1);

    std::mutex lock;
    // The handler refers to this list and to the lock, so both have to outlive the last event the
    // client fires.
    std::vector<TOrderEvent> events;
    auto client = NewClient();
    client->OnOrderChange = [&](TStreamAPI&, int, int marketId, TMarketBetData& data, bool fake) {
        TOrderEvent event{marketId, fake, data.IsValid(), {}};
        for (const auto& item : data.Runners)
            for (const auto& bet : item->Bets)
                event.Bets.push_back(bet->BetId.toStdString() + ':' + std::to_string(bet->Matches.size()));
        std::lock_guard<std::mutex> locker(lock);
        events.push_back(std::move(event));
    };
    auto eventsNow = [&] {
        std::lock_guard<std::mutex> locker(lock);
        return events;
    };
    ConnectAndLogin(*client);
    client->OrderSubscription();
    ASSERT_TRUE(WaitFor("orderSubscription"));
    // The order change gives totals only: 5 matched, nothing remaining. It does not say that two
    // matches made up the 5, which is why the first event is not valid yet and a request has to
    // follow.
    Stream().PushOrderChange(R"([{"id":"1.100","orc":[{"id":11,"uo":[{"id":")" + betId
                             + R"(","p":2,"s":5,"side":"B","pt":"L","ot":"L","sm":5,"sr":0}],"mb":[[2,5]]}]}])");
    ASSERT_TRUE(PumpUntil([&] {
        const auto now = eventsNow();
        return !now.empty() && now.back().Valid == vsValid;
    }));
    auto seen = eventsNow();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().Valid, vsInvalid) << "the stream brings no matches";
    // The 2 is the number of matches, 3 and 2, that the betting double returned for this bet.
    EXPECT_EQ(seen.back().Bets, std::vector<std::string>{betId + ":2"}) << "the other bet was not asked for";
    const std::string body = Double().LastCallTo(TExchangeDouble::BettingPath("listRunnerBook")).Body;
    EXPECT_NE(body.find("\"betIds\":[\"" + betId + "\"]"), std::string::npos) << body;
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("listRunnerBook")).size(), 1u);

    client->NotifyOrderChange(1, 100);
    ASSERT_TRUE(PumpUntil([&] { return eventsNow().back().Fake; }));
    EXPECT_EQ(eventsNow().back().Valid, vsValid);
    // The barrier leaves time for a further request to arrive before the calls are counted, so the
    // count of one means that the re-delivery used the data already held.
    Barrier();
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("listRunnerBook")).size(), 1u) << "nothing asked again";
}

} // namespace
