/*
 * Runs a market's asynchronous refreshes through the real client against the local exchange
 * double, and checks the market, the listener and the double's call log. A test starts a refresh,
 * pumps events until the listener has counted the notification, and then looks at the results. The
 * work is done on worker threads while notifications are delivered on the main thread, so the
 * waits for them have to pump. Some tests use the fixture's market, others build their own with
 * the same listener, whose counts therefore run on across markets.
 */
#include "market_fixture.h"

#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/main_thread_notify.h>
#include <model/record_fields.h>

#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A market object refreshing itself through the exchange client against the
// local exchange, which knows a horse race ("1.200"), a line market ("1.300")
// and a range market ("1.301").
class MarketDoubleTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        Betting->AddMarket(Race());
        // These two markets differ only in id and betting type, so a test that treats them
        // differently is looking at the type alone.
        for (const auto& [id, type] : {std::pair{"1.300", "LINE"}, std::pair{"1.301", "RANGE"}}) {
            TDoubleMarket market;
            market.MarketId = id;
            market.MarketName = "Total Goals";
            market.BettingType = type;
            TDoubleRunner runner;
            runner.SelectionId = 1;
            runner.Name = "Goals";
            market.Runners = {runner};
            Betting->AddMarket(market);
        }
        Api = std::make_shared<TBetfairAPI>();
        Api->SetSessionToken(QString::fromStdString(Token));
        Market = MakeMarket(200);
    }

    void TearDown() override
    {
        // The order matters: the workers end first, then their queued notifications are delivered
        // while the market and the listener still exist, and only after that are the objects
        // released.
        EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 15000));
        PumpEvents(10);
        // The market can already be gone, since one test releases it itself.
        if (Market)
            Market->RemoveListener(&Listener);
        Market.reset();
        Api.reset();
        Betting.reset();
    }

    std::shared_ptr<TTestAutoMarket> MakeMarket(int marketNumber)
    {
        // Exchange 1 and market number 200 together name the double's market "1.200"; a number the
        // double doesn't know, such as 999, gives a market whose refresh fails.
        auto market = std::make_shared<TTestAutoMarket>(1, marketNumber);
        // The listener is passed as a plain pointer and stays owned by the fixture, so it isn't
        // tied to the lifetime of the market.
        market->AddListener(&Listener);
        market->SetBFAPI(Api);
        return market;
    }

    static TDoubleMarket Race()
    {
        TDoubleMarket market;
        market.MarketId = "1.200";
        market.MarketName = "1m2f Hcap";
        market.MarketTime = "2024-05-01T18:45:00.000Z";
        market.MarketType = "WIN";
        market.EventId = "33001";
        market.EventName = "Chelmsford";
        market.EventTypeId = "7";
        market.EventTypeName = "Horse Racing";
        market.CompetitionId = "";
        market.CompetitionName = "";
        market.EachWayDivisor = 4;
        // Runner i has id 1000 + i, a back price of 2.0 + i and a lay price of 2.1 + i, so runner
        // 1 offers 3.0 and 3.1.
        for (int i = 1; i <= 3; ++i) {
            TDoubleRunner runner;
            runner.SelectionId = 1000 + i;
            runner.Name = "Horse " + std::to_string(i);
            runner.SortPriority = i;
            runner.AvailableToBack = {{2.0 + i, 10}};
            runner.AvailableToLay = {{2.1 + i, 12}};
            // Runners 1 and 2 get a race card and runner 3 stays bare, so both kinds of contender
            // appear in one read. For runner 1 the stall is 4 - 1 = 3 while the cloth number is 1,
            // so a mix-up of the two fields would show.
            if (i < 3) {
                runner.Metadata = {{"CLOTH_NUMBER", std::to_string(i)},
                                   {"STALL_DRAW", std::to_string(4 - i)},
                                   {"COLOURS_FILENAME", "c20230728utt/00" + std::to_string(500 + i) + ".jpg"},
                                   {"COLOURS_DESCRIPTION", "Red, white hoops"},
                                   {"JOCKEY_NAME", "J Jockey"},
                                   {"TRAINER_NAME", "T Trainer"},
                                   {"AGE", "5"},
                                   {"WEIGHT_UNITS", "pounds"},
                                   {"WEIGHT_VALUE", "133"},
                                   {"FORM", "1-32"},
                                   {"DAYS_SINCE_LAST_RUN", "12"},
                                   {"JOCKEY_CLAIM", "null"},
                                   {"WEARING", "null"}};
            }
            market.Runners.push_back(runner);
        }
        return market;
    }

    // The count is the total the listener has received of that kind so far, not the number since
    // the call. A test that refreshes repeatedly has to raise it each time, or an earlier
    // notification would satisfy the wait.
    bool WaitNotified(const QString& kind, int count = 1, int timeoutMs = WaitMs)
    {
        return PumpUntil([&] { return Listener.Count(kind) >= count; }, timeoutMs);
    }

    std::unique_ptr<TDoubleBetting> Betting;
    std::shared_ptr<TBetfairAPI> Api;
    std::shared_ptr<TTestAutoMarket> Market;
    TRecordingListener Listener;
};

TEST_F(MarketDoubleTest, RefreshBringsHeaderRunnersAndRaceCard)
{
    // Taken before the refresh starts, and matched by a second reading after the notification, so
    // that the recorded call times can be checked against both ends.
    const TDateTime before = Clock().Now();
    Market->AsyncRefreshMarket();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    const TDateTime after = Clock().Now();

    const TNotification n = *Listener.Last(QStringLiteral("Market"));
    EXPECT_TRUE(n.OnMainThread);
    EXPECT_TRUE(n.ErrorClass.isEmpty()) << n.ErrorMessage.toStdString();
    EXPECT_EQ(n.Sender, Market.get());
    // Exactly one request: header, runners and race card all come out of the same catalogue
    // answer.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue")).size(), 1u);

    EXPECT_EQ(Market->EventTypeId(), 7);
    EXPECT_EQ(Market->EventId(), 33001);
    {
        // The lock lives in a scope of its own, so the header is released before the selections
        // are read.
        auto info = Market->MarketInfo().ReadLocked();
        EXPECT_EQ(info->MarketName(), QStringLiteral("1m2f Hcap"));
        EXPECT_EQ(info->EventName(), QStringLiteral("Chelmsford"));
        EXPECT_EQ(info->MarketType(), QStringLiteral("WIN"));
        EXPECT_EQ(info->BettingType(), mtOdds);
        EXPECT_EQ(CompareDateTimes(info->MarketStartTimeGMT(), EncodeDateTime(2024, 5, 1, 18, 45, 0, 0)), 0);
        EXPECT_DOUBLE_EQ(info->EachWayDivisor(), 4);
    }
    EXPECT_EQ(Market->Selections().Count(), 3);
    {
        auto selections = Market->Selections().ReadLocked();
        // A runner with a race card arrives as the extended type. The cast gives null for a plain
        // one, and the assertion stops the test before any field is read.
        const auto* first = dynamic_cast<const TExtContender*>(FindContender(*selections, 1001, 0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->ContenderName(), QStringLiteral("Horse 1"));
        EXPECT_EQ(first->SaddleclothNumber(), QStringLiteral("1"));
        EXPECT_EQ(first->StallDraw(), QStringLiteral("3"));
        // Age and weight are joined, with the pounds turned into stones of 14: 133 = 9 * 14 + 7,
        // hence "9-7" after the age of 5.
        EXPECT_EQ(first->AgeWeight(), QStringLiteral("5/9-7"));
        // The exchange sent the text "null" as the claim, which has to come out as "0" and not as
        // the word.
        EXPECT_EQ(first->JockeyClaim(), QStringLiteral("0"));
        // The picture lives on the content host, which here is the local
        // exchange, and passes the check a download makes.
        EXPECT_EQ(first->PicUrl(), Endpoints().BaseUrl(erContent, ldCOM)
                                       + QStringLiteral("/feeds_images/Horses/SilkColours/c20230728utt/00501.jpg"));
        EXPECT_TRUE(IsSilkColoursUrl(first->PicUrl(), ldCOM));
        const auto* third = FindContender(*selections, 1003, 0);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(dynamic_cast<const TExtContender*>(third), nullptr) << "no race card, plain runner";
    }

    TDateTime callStart = 0;
    TDateTime callEnd = 0;
    Market->GetAPICallTime(QLatin1String(GetMarketMethodKey), callStart, callEnd);
    // One millisecond of slack on either side keeps a rounding difference between the clock
    // reading and the stored time from failing the test.
    EXPECT_GE(callStart, before - OneMillisecond);
    EXPECT_LE(callStart, callEnd);
    EXPECT_LE(callEnd, after + OneMillisecond);
    EXPECT_FALSE(Market->InAsync());
}

TEST_F(MarketDoubleTest, PriceAndBetsReadsTakeTheExchangesTexts)
{
    Market->AsyncRefreshMarketPricesStandard(3);
    ASSERT_TRUE(WaitNotified(QStringLiteral("PricesStandard")));
    EXPECT_TRUE(Listener.Last(QStringLiteral("PricesStandard"))->ErrorClass.isEmpty());
    // Started only after the price notification has come, so the two reads don't overlap and an
    // error could be put down to one of them.
    Market->AsyncRefreshBetsInternal();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Bets")));
    EXPECT_TRUE(Listener.Last(QStringLiteral("Bets"))->ErrorClass.isEmpty());
    // Waits until the market reports no asynchronous work, so the recorded reads are examined
    // after both refreshes have ended.
    ASSERT_TRUE(WaitFor([&] { return !Market->InAsync(); }));

    const auto reads = Market->PriceReads();
    ASSERT_EQ(reads.size(), 1u);
    // One record line for each of the three runners of the race.
    EXPECT_EQ(SplitRecordLines(reads[0].PriceData).size(), 3);
    EXPECT_TRUE(reads[0].MarketInfo.startsWith(QStringLiteral("1;200;")));
    EXPECT_EQ(Market->BetsApplications().size(), 1u);
    // Prices and bets are both read through listMarketBook, one call each, so the log holds two.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("listMarketBook")).size(), 2u);
    TDateTime callStart = 0;
    TDateTime callEnd = 0;
    Market->GetAPICallTime(QLatin1String(GetMarketPricesOrBetsMethodKey), callStart, callEnd);
    EXPECT_GT(callEnd, 0);
}

TEST_F(MarketDoubleTest, FailingCallArrivesAsAnErrorWithTheExchangesMessage)
{
    struct TCase {
        const char* What;
        int MarketNumber;
        bool ExpireSession;
        const char* Message;
    };
    // The expired session has to stay last: the token isn't renewed inside the loop, so a case
    // after it would fail with the session error as well.
    const TCase cases[] = {
        {"unknown market", 999, false, "No market information."},
        {"expired session", 200, true,
         "INVALID_SESSION_INFORMATION:The session token passed is invalid or expired"},
    };
    int expected = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.ExpireSession)
            Double().ExpireSession(Token);
        auto market = MakeMarket(c.MarketNumber);
        market->AsyncRefreshMarket();
        ++expected;
        // The listener is shared by the cases and keeps what it received, so the second case waits
        // for a total of two.
        ASSERT_TRUE(WaitNotified(QStringLiteral("Market"), expected));
        const TNotification n = *Listener.Last(QStringLiteral("Market"));
        EXPECT_TRUE(n.OnMainThread);
        EXPECT_EQ(n.ErrorClass, QStringLiteral("EBFAPIException"));
        EXPECT_EQ(n.ErrorMessage, QString::fromUtf8(c.Message));
        EXPECT_EQ(n.Sender, market.get());
        TDateTime callStart = 0;
        TDateTime callEnd = 0;
        market->GetAPICallTime(QLatin1String(GetMarketMethodKey), callStart, callEnd);
        // A failed call leaves an end time too, so the timing covers calls that brought no data.
        EXPECT_GT(callEnd, 0);
        EXPECT_EQ(market->Selections().Count(), 0);
        // The market is local to the loop body. Its asynchronous work is waited for and the
        // listener taken off before the last reference here goes away.
        ASSERT_TRUE(WaitFor([&] { return !market->InAsync(); }));
        market->RemoveListener(&Listener);
    }
}

TEST_F(MarketDoubleTest, LineAndRangeMarketsAreNotSupported)
{
    struct TCase {
        int MarketNumber;
        const char* Message;
    };
    // Both markets exist in the double, unlike number 999 above, so the error arises from their
    // betting type and not from a missing market. No selections may be left behind in either case.
    const TCase cases[] = {
        {300, "Line Betting is not supported!"},
        {301, "Range Betting is not supported!"},
    };
    int expected = 0;
    for (const TCase& c : cases) {
        auto market = MakeMarket(c.MarketNumber);
        market->AsyncRefreshMarket();
        ++expected;
        ASSERT_TRUE(WaitNotified(QStringLiteral("Market"), expected));
        EXPECT_EQ(Listener.Last(QStringLiteral("Market"))->ErrorMessage, QString::fromUtf8(c.Message));
        EXPECT_EQ(market->Selections().Count(), 0);
        ASSERT_TRUE(WaitFor([&] { return !market->InAsync(); }));
        market->RemoveListener(&Listener);
    }
}

TEST_F(MarketDoubleTest, HookThatThrowsDoesNotStopTheNotification)
{
    // The names pick the hooks that throw. The refreshes below still have to notify without an
    // error, since a failure in a hook isn't a failure of the read.
    Market->FailingHooks = {QStringLiteral("AfterRefreshMarket"), QStringLiteral("AfterRefreshMarketPricesComplete"),
                            QStringLiteral("AfterRefreshBets")};
    Market->AsyncRefreshMarket();
    Market->AsyncRefreshMarketPricesComplete();
    ASSERT_TRUE(WaitNotified(QStringLiteral("Market")));
    ASSERT_TRUE(WaitNotified(QStringLiteral("PricesComplete")));
    EXPECT_TRUE(Listener.Last(QStringLiteral("Market"))->ErrorClass.isEmpty());
    EXPECT_TRUE(Listener.Last(QStringLiteral("PricesComplete"))->ErrorClass.isEmpty());
    EXPECT_EQ(Market->Selections().Count(), 3);
    EXPECT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
    // The test starts no bets refresh of its own, so this one run comes from the refreshes above.
    // It is counted although the hook is set to throw.
    EXPECT_EQ(Market->HookCount(QStringLiteral("AfterRefreshBets")), 1);
}

TEST_F(MarketDoubleTest, NestedReadWithAWaitingWriterDoesNotDeadlock)
{
    // The hybrid refresh holds the client's read and enters it again for its
    // nested read; a client replacement starts waiting in between.
    auto header = std::make_unique<THolderWriteLock<TThreadMarketInfo>>(Market->MarketInfo());
    // While the header's write lock is held, the refresh can't get past the point where it needs
    // the header. It therefore stays inside its client read until header.reset(), which leaves
    // time to queue the writer.
    Market->AsyncRefreshMarketPricesHybrid();
    EXPECT_TRUE(WaitFor([&] { return Market->HybridCount() == 1; }));
    auto market = Market;
    auto api = Api;
    // SetBFAPI has to wait for the refresh to give up its read, so it runs on another thread; on
    // this one it would block the test. The lambda copies both shared pointers and so keeps the
    // objects alive for itself.
    auto writer = std::async(std::launch::async, [market, api] { market->SetBFAPI(api); });
    // A counter of 1 shows that the writer has arrived. Without this wait the try-read below could
    // run first and succeed.
    EXPECT_TRUE(WaitFor([&] { return Market->WriteCounter() == 1; }));
    std::shared_ptr<TExchangeAPI> seen;
    EXPECT_FALSE(Market->TryBeginReadAPI(seen)) << "the manager's try-read gives up behind the writer";
    header.reset();

    const bool notified = WaitNotified(QStringLiteral("PricesHybrid"));
    if (!notified) {
        std::fprintf(stderr, "deadlock: nested read behind a waiting writer\n");
        // Returning from a deadlocked test would hang, because the destructor of a future from
        // std::async waits for its task. quick_exit ends the process without running destructors.
        std::quick_exit(1);
    }
    EXPECT_EQ(writer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(Listener.Last(QStringLiteral("PricesHybrid"))->ErrorClass.isEmpty());
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("listMarketBook")).size(), 1u);
    // Back at 0, so the replacement went through and no writer is left holding up later reads.
    EXPECT_EQ(Market->WriteCounter(), 0);
}

TEST_F(MarketDoubleTest, MarketDestroyedWhileRefreshesAreQueued)
{
    for (int i = 0; i < 4; ++i) {
        Market->AsyncRefreshMarket();
        Market->AsyncRefreshMarketPricesStandard(3);
        Market->AsyncRefreshMarketPricesHybrid();
        Market->AsyncRefreshBetsInternal();
    }
    // Watches for the destruction of the market without prolonging its life.
    const std::weak_ptr<TTestAutoMarket> weak = Market;
    // Drops the fixture's reference while refreshes may still be running. The market can live on
    // as long as one of them holds it, so its end is waited for below instead of being expected at
    // once.
    Market.reset();
    // The refreshes finish and queue their notifications to a market that
    // is gone before the user-interface thread delivers any of them.
    EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 15000));
    EXPECT_TRUE(WaitFor([&] { return weak.expired(); }));
    PumpEvents(50);
    // The listener was never taken off and is still alive, so an empty record means that the
    // queued notifications were dropped with the market.
    EXPECT_TRUE(Listener.Received.empty());
    // One catalogue call per pass of the loop shows that the refreshes did run to the exchange and
    // weren't merely discarded.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue")).size(), 4u);
}

// The exchange serves three bet reads at a time. Markets refreshing their
// bets at once through clients of their own: while three reads are being
// served, a fourth market's read is refused and reported as the exchange's
// error, and the three still bring their bets.
TEST_F(MarketDoubleTest, ABetReadBeyondTheExchangesThreeAtATimeIsTheExchangesError)
{
    const std::string bookPath = TExchangeDouble::BettingPath("listMarketBook");
    // The delay keeps the first reads in service while the fourth arrives. If one of them could
    // finish earlier, a place would be free and the fourth read would be served instead of
    // refused.
    Double().InjectFault(bookPath, TDoubleFault::Delay(1500));
    std::vector<std::shared_ptr<TBetfairAPI>> clients;
    std::vector<std::shared_ptr<TTestAutoMarket>> markets;
    // The bound is inclusive and gives one market more than the limit: indexes 0 to 3 for a limit
    // of three.
    for (int i = 0; i <= TExchangeDouble::MaxOrderBookReads; ++i) {
        auto client = std::make_shared<TBetfairAPI>();
        client->SetSessionToken(QString::fromStdString(Token));
        auto market = std::make_shared<TTestAutoMarket>(1, 200);
        market->AddListener(&Listener);
        market->SetBFAPI(client);
        clients.push_back(client);
        markets.push_back(market);
    }
    for (int i = 0; i < TExchangeDouble::MaxOrderBookReads; ++i)
        markets[i]->AsyncRefreshBetsInternal();
    // All three reads must have reached the exchange before the last market starts. Otherwise the
    // order of arrival would be open and a different market could be the refused one.
    ASSERT_TRUE(WaitFor([&] {
        return Double().CallsTo(bookPath).size() == static_cast<size_t>(TExchangeDouble::MaxOrderBookReads);
    }));
    markets.back()->AsyncRefreshBetsInternal();
    // Waits for the refused read as well as the served ones, four notifications in all, before the
    // record is searched.
    ASSERT_TRUE(WaitNotified(QStringLiteral("Bets"), TExchangeDouble::MaxOrderBookReads + 1));
    int refused = 0;
    for (const TNotification& n : Listener.Received) {
        // Successful reads are passed over, so the checks below apply only to errors, and the
        // counter afterwards proves that there was exactly one.
        if (n.Kind != QStringLiteral("Bets") || n.ErrorClass.isEmpty())
            continue;
        ++refused;
        EXPECT_EQ(n.Sender, markets.back().get());
        EXPECT_EQ(n.ErrorClass, QStringLiteral("EBFAPIException"));
        EXPECT_TRUE(n.ErrorMessage.startsWith(QStringLiteral("TOO_MANY_REQUESTS"))) << n.ErrorMessage.toStdString();
    }
    EXPECT_EQ(refused, 1);
    for (const auto& market : markets) {
        ASSERT_TRUE(WaitFor([&] { return !market->InAsync(); }));
        market->RemoveListener(&Listener);
    }
    // Leaves out the last market, whose read was refused, and checks that each of the others
    // applied its bets once.
    for (int i = 0; i < TExchangeDouble::MaxOrderBookReads; ++i)
        EXPECT_EQ(markets[i]->BetsApplications().size(), 1u);
}

} // namespace
