/*
 * Drives price refreshes of a market against a test double of the exchange and checks the ladders,
 * books, traded volumes and bets the market then holds. A test edits the market kept by the
 * double, lets the driver run reads in one display mode, and compares the market's own state with
 * the edit; the request bodies the double recorded show what was asked for. The fixture reads the
 * market data first, so every test starts with runners 11, 22 and 33. Teardown waits for the
 * worker threads before it releases what they may still use.
 */
#include <tests/market/price_market_fixture.h>

#include <exchange/betfair_api.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* MarketId = "1.555";
constexpr long long Version = 1000;

// Runner 11 has five levels on each side, so a best-three read and a complete read give different
// ladders. The market total is the sum of the runners' totals: 150 + 40 + 0 = 190.
TDoubleMarket RaceMarket()
{
    TDoubleMarket market;
    market.MarketId = MarketId;
    market.MarketName = "1m Hcap";
    market.EventTypeId = "7";
    market.EventTypeName = "Horse Racing";
    market.MarketType = "WIN";
    market.Version = Version;
    TDoubleRunner alpha;
    alpha.SelectionId = 11;
    alpha.Name = "Alpha";
    alpha.SortPriority = 1;
    // Levels are listed best first: back prices fall and lay prices rise. The ladder texts in the
    // tests run from the lowest price up instead, so the best back price stands last in them.
    alpha.AvailableToBack = {{2.0, 30}, {1.98, 20}, {1.96, 10}, {1.94, 5}, {1.92, 3}};
    alpha.AvailableToLay = {{2.02, 7}, {2.04, 8}, {2.06, 9}, {2.08, 4}, {2.1, 2}};
    alpha.TradedVolume = {{2.0, 100}, {2.02, 50}};
    alpha.LastPriceTraded = 2.02;
    alpha.TotalMatched = 150;
    TDoubleRunner bravo;
    bravo.SelectionId = 22;
    bravo.Name = "Bravo";
    bravo.SortPriority = 2;
    bravo.AvailableToBack = {{3.5, 12}};
    bravo.AvailableToLay = {{3.6, 15}};
    bravo.TotalMatched = 40;
    TDoubleRunner charlie;
    charlie.SelectionId = 33;
    charlie.Name = "Charlie";
    charlie.SortPriority = 3;
    charlie.AvailableToBack = {{6.0, 4}};
    charlie.AvailableToLay = {{6.4, 3}};
    market.Runners = {alpha, bravo, charlie};
    market.TotalMatched = 190;
    return market;
}

// The reference points into market.Runners, so it must not be used after a runner is added to that
// vector. An unknown id throws rather than letting a script step pass without effect.
TDoubleRunner& RunnerOf(TDoubleMarket& market, long long selectionId)
{
    for (auto& runner : market.Runners)
        if (runner.SelectionId == selectionId)
            return runner;
    throw std::invalid_argument("no such runner");
}

// Driver is built from references to the market and the listener and is not reset in TearDown. It
// is declared last so that it is destroyed first, while both still exist.
class MarketRefreshDoubleTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        // The clock is replaced before the double, the API and the market are created, so none of
        // them starts out on real time.
        ScopedClock = std::make_unique<TScopedClock>(TestClock);
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        Betting->AddMarket(RaceMarket());
        Api = std::make_shared<TBetfairAPI>();
        Api->SetSessionToken(QString::fromStdString(Token));
        Market = std::make_shared<TPriceTestMarket>(1, 555);
        Market->AddListener(&Listener);
        Market->SetBFAPI(Api);
        Driver = std::make_unique<TRefreshDriver>(*Market, Listener);
        ASSERT_EQ(Driver->MarketData(), QString());
        // A fatal failure here in SetUp keeps the test body from running, so the tests can rely on
        // these three runners.
        ASSERT_EQ(SelectionIdsOf(*Market), (std::vector<qint32>{11, 22, 33}));
    }

    void TearDown() override
    {
        // The order matters: running refreshes must end first, then the notifications they queued
        // are delivered while the listener is still attached, and after that the listener, the API
        // and the double are taken away.
        EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 10000));
        PumpEvents(10);
        Market->RemoveListener(&Listener);
        Market->SetBFAPI(nullptr);
        Api.reset();
        Betting.reset();
        ScopedClock.reset();
    }

    // Changes the market; its version stays, as the exchange moves it only
    // with the market's definition (the double moves it on every order).
    void Change(const std::function<void(TDoubleMarket&)>& change)
    {
        Betting->UpdateMarket(MarketId, [&](TDoubleMarket& market) {
            change(market);
            // Set after the caller's change, so it also undoes a version the double moved earlier,
            // for example when an order was added.
            market.Version = Version;
        });
    }

    // Bodies come in the order of the calls, so back() is the latest price read. The market-data
    // read in SetUp adds none, which lets a test use the index as the number of the read.
    std::vector<std::string> PriceRequestBodies() const
    {
        std::vector<std::string> bodies;
        for (const TDoubleCall& call : Double().CallsTo(TExchangeDouble::BettingPath("listMarketBook")))
            bodies.push_back(call.Body);
        return bodies;
    }

    // Time moves only when a test says so.
    TManualClock TestClock{45400.5};
    std::unique_ptr<TScopedClock> ScopedClock;
    std::unique_ptr<TDoubleBetting> Betting;
    std::shared_ptr<TBetfairAPI> Api;
    std::shared_ptr<TPriceTestMarket> Market;
    TRecordingListener Listener;
    std::unique_ptr<TRefreshDriver> Driver;
};

class MarketRefreshModeTest : public MarketRefreshDoubleTest,
                              public ::testing::WithParamInterface<TPriceDisplay> {
};

// Expected ladders by mode, in the order of TPriceDisplay: standard, hybrid,
// complete.
using TByMode = std::array<const char*, 3>;

// One step of the script. A step without a Change leaves the exchange as it is, and each change
// works on the market the steps before it left behind.
struct TScriptStep {
    const char* What;
    std::function<void(TDoubleMarket&)> Change;
    // Milliseconds the clock moves before the reads.
    qint64 AdvanceMs;
    int Reads;
    std::vector<qint32> Selections;
    TByMode Back11;
    TByMode Lay11;
};

} // namespace

TEST_P(MarketRefreshModeTest, ScriptedMarketEndsWithTheExchangesLaddersBooksVolumesAndBets)
{
    const TPriceDisplay mode = GetParam();
    Market->SetUpdateTradedVolumeNextTime(true);

    // In hybrid mode the first read is complete, the second to fifth bring the best three levels
    // and the sixth is complete again. The expected hybrid ladders therefore mix fresh top levels
    // with deeper ones kept from the first read.
    const std::vector<TScriptStep> script = {
        {"first read", nullptr, 0, 1, {11, 22, 33},
         {"1.96:10 1.98:20 2:30", "1.92:3 1.94:5 1.96:10 1.98:20 2:30", "1.92:3 1.94:5 1.96:10 1.98:20 2:30"},
         {"2.02:7 2.04:8 2.06:9", "2.02:7 2.04:8 2.06:9 2.08:4 2.1:2", "2.02:7 2.04:8 2.06:9 2.08:4 2.1:2"}},
        {"the best back price moves up",
         [](TDoubleMarket& m) {
             auto& alpha = RunnerOf(m, 11);
             // The new best price goes to the front because the list is best first. Back 2.02
             // would meet the lay offer at 2.02, so that offer is erased with it.
             alpha.AvailableToBack.insert(alpha.AvailableToBack.begin(), {2.02, 40});
             alpha.AvailableToLay.erase(alpha.AvailableToLay.begin());
         },
         0, 1, {11, 22, 33},
         {"1.98:20 2:30 2.02:40", "1.92:3 1.94:5 1.96:10 1.98:20 2:30 2.02:40",
          "1.92:3 1.94:5 1.96:10 1.98:20 2:30 2.02:40"},
         {"2.04:8 2.06:9 2.08:4", "2.04:8 2.06:9 2.08:4 2.1:2", "2.04:8 2.06:9 2.08:4 2.1:2"}},
        // Hybrid reads best prices now: the vanished deep back level waits for
        // the next complete read.
        {"levels vanish",
         [](TDoubleMarket& m) {
             // Back 1.96 and lay 2.06 vanish. The best three lay levels are now 2.04, 2.08 and
             // 2.1, a span that covers 2.06, so hybrid mode sees it go. The best three back levels
             // end at 1.98, which says nothing about 1.96, so hybrid keeps 1.96:10.
             auto& alpha = RunnerOf(m, 11);
             alpha.AvailableToBack = {{2.02, 40}, {2.0, 30}, {1.98, 20}, {1.94, 5}, {1.92, 3}};
             alpha.AvailableToLay = {{2.04, 8}, {2.08, 4}, {2.1, 2}};
         },
         0, 1, {11, 22, 33},
         {"1.98:20 2:30 2.02:40", "1.92:3 1.94:5 1.96:10 1.98:20 2:30 2.02:40",
          "1.92:3 1.94:5 1.98:20 2:30 2.02:40"},
         {"2.04:8 2.08:4 2.1:2", "2.04:8 2.08:4 2.1:2", "2.04:8 2.08:4 2.1:2"}},
        {"a runner is removed",
         [](TDoubleMarket& m) {
             // The runner stays in the double's list with a new status. The market must drop 33
             // from its selections and list it among the removed runners, which is checked after
             // the script.
             auto& charlie = RunnerOf(m, 33);
             charlie.Status = "REMOVED";
             charlie.AdjustmentFactor = 12.5;
             charlie.RemovalDate = "2024-05-01T18:55:00.000Z";
             charlie.AvailableToBack.clear();
             charlie.AvailableToLay.clear();
         },
         0, 1, {11, 22},
         {"1.98:20 2:30 2.02:40", "1.92:3 1.94:5 1.96:10 1.98:20 2:30 2.02:40",
          "1.92:3 1.94:5 1.98:20 2:30 2.02:40"},
         {"2.04:8 2.08:4 2.1:2", "2.04:8 2.08:4 2.1:2", "2.04:8 2.08:4 2.1:2"}},
        // The first read finds the new runner and reads the market; the second
        // fills its ladder (in hybrid mode the sixth read, a complete one).
        {"a new runner appears",
         [](TDoubleMarket& m) {
             // Four steps of one read each come before this one, so its two reads are the fifth
             // and the sixth. The sixth rids the hybrid ladder of the stale 1.96:10.
             TDoubleRunner delta;
             delta.SelectionId = 44;
             delta.Name = "Delta";
             delta.SortPriority = 4;
             delta.AvailableToBack = {{8.0, 5}};
             delta.AvailableToLay = {{8.4, 6}};
             m.Runners.push_back(delta);
         },
         6000, 2, {11, 22, 44},
         {"1.98:20 2:30 2.02:40", "1.92:3 1.94:5 1.98:20 2:30 2.02:40", "1.92:3 1.94:5 1.98:20 2:30 2.02:40"},
         {"2.04:8 2.08:4 2.1:2", "2.04:8 2.08:4 2.1:2", "2.04:8 2.08:4 2.1:2"}},
    };

    // SetUp has already read the market data, so the count is taken here and compared as a
    // difference.
    const int marketReads = Listener.Count(QStringLiteral("Market"));
    for (const TScriptStep& step : script) {
        SCOPED_TRACE(step.What);
        // Calling an empty std::function would throw, and the first step has none.
        if (step.Change)
            Change(step.Change);
        TestClock.Advance(step.AdvanceMs);
        for (int i = 0; i < step.Reads; ++i)
            ASSERT_EQ(Driver->Prices(mode), QString());
        EXPECT_EQ(SelectionIdsOf(*Market), step.Selections);
        const auto alpha = CopySelection(*Market, 11);
        // The mode is used directly as an index, so the enum values must run from 0 to 2 in the
        // order of TByMode.
        EXPECT_EQ(BackText(*alpha), step.Back11[mode]);
        EXPECT_EQ(LayText(*alpha), step.Lay11[mode]);
    }
    // One market-data read, for the new runner.
    EXPECT_EQ(Listener.Count(QStringLiteral("Market")), marketReads + 1);

    const auto delta = CopySelection(*Market, 44);
    EXPECT_EQ(delta->ContenderName(), QStringLiteral("Delta"));
    EXPECT_EQ(BackText(*delta), "8:5");
    EXPECT_EQ(LayText(*delta), "8.4:6");
    const auto alpha = CopySelection(*Market, 11);
    EXPECT_EQ(TradedText(*alpha), "2:100 2.02:50");
    EXPECT_DOUBLE_EQ(alpha->TradedVolumeTotalAmtMatched(), 150);
    EXPECT_DOUBLE_EQ(alpha->LastPriceMatched(), 2.02);
    {
        // The block ends the life of the read-locked handle before further price reads update the
        // market.
        auto info = Market->MarketInfo().ReadLocked();
        EXPECT_EQ(info->MarketStatus(), QStringLiteral("OPEN"));
        EXPECT_DOUBLE_EQ(info->TotalMatched(), 190);
        // The book is the sum of 100 / best price over the runners still in the race: 49.50 +
        // 28.57 + 12.50 = 90.58 for back and 49.02 + 27.78 + 11.90 = 88.70 for lay. The removed
        // runner adds nothing.
        EXPECT_NEAR(info->BackBookPrc(), 100 / 2.02 + 100 / 3.5 + 100 / 8.0, 1e-9);
        EXPECT_NEAR(info->LayBookPrc(), 100 / 2.04 + 100 / 3.6 + 100 / 8.4, 1e-9);
        ASSERT_EQ(info->RemovedRunners().size(), 1u);
        EXPECT_EQ(info->RemovedRunners()[0]->SelectionId(), 33);
        EXPECT_EQ(info->RemovedRunners()[0]->RunnerName(), QStringLiteral("Charlie"));
        EXPECT_DOUBLE_EQ(info->RemovedRunners()[0]->ReductionFactor(), 12.5);
    }

    // A bet is placed and matched in two parts.
    TDoubleOrder order;
    order.MarketId = MarketId;
    order.SelectionId = 11;
    order.Side = "BACK";
    order.Price = 2.0;
    order.Size = 10;
    const std::string betId = Betting->AddOrder(order);
    // An empty change does one thing: it puts the version back to 1000 after the double moved it
    // for the order.
    Change([](TDoubleMarket&) {});
    ASSERT_EQ(Driver->Prices(mode), QString());
    EXPECT_EQ(Market->MatchedBets().Count(), 0);
    ASSERT_EQ(Market->UnmatchedBets().Count(), 1);
    EXPECT_DOUBLE_EQ((*Market->UnmatchedBets().ReadLocked())[0].Stake(), 10);

    // Matches 4 of the 10, which leaves 6 unmatched.
    Betting->MatchOrder(betId, 4, 0, "2024-05-01T19:00:00.000Z");
    Change([](TDoubleMarket&) {});
    ASSERT_EQ(Driver->Prices(mode), QString());
    EXPECT_EQ(Market->MatchedBets().Count(), 1);
    ASSERT_EQ(Market->UnmatchedBets().Count(), 1);
    EXPECT_DOUBLE_EQ((*Market->UnmatchedBets().ReadLocked())[0].Stake(), 6);
    // A back bet of 4 at 2.0 wins 4 * (2.0 - 1) = 4 if runner 11 wins and loses the stake of 4 if
    // runner 22 does.
    EXPECT_DOUBLE_EQ(CopySelection(*Market, 11)->ProfitLoss(), 4);
    EXPECT_DOUBLE_EQ(CopySelection(*Market, 22)->ProfitLoss(), -4);

    // Once the point of the last match has lasted three reads and 5 s, reads
    // ask only for what was matched since.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Driver->Prices(mode), QString());
    TestClock.Advance(5000);
    ASSERT_EQ(Driver->Prices(mode), QString());
    // The second match is 30 seconds later than the point the next read asks from, so the narrower
    // read still has to bring it. The count of 2 below shows that the first part is neither lost
    // nor counted twice.
    Betting->MatchOrder(betId, 6, 0, "2024-05-01T19:00:30.000Z");
    Change([](TDoubleMarket&) {});
    ASSERT_EQ(Driver->Prices(mode), QString());
    EXPECT_NE(PriceRequestBodies().back().find("\"matchedSince\":\"2024-05-01T19:00:00.000Z\""), std::string::npos)
        << PriceRequestBodies().back();
    EXPECT_EQ(Market->MatchedBets().Count(), 2);
    EXPECT_EQ(Market->UnmatchedBets().Count(), 0);
    EXPECT_DOUBLE_EQ(CopySelection(*Market, 11)->ProfitLoss(), 10);
    EXPECT_DOUBLE_EQ(CopySelection(*Market, 22)->ProfitLoss(), -10);
}

// The suffix names the mode in the test's name. The last case leaves the switch for the return
// below it, so every path returns a name.
INSTANTIATE_TEST_SUITE_P(Modes, MarketRefreshModeTest, ::testing::Values(pdStandard, pdHybrid, pdComplete),
                         [](const ::testing::TestParamInfo<TPriceDisplay>& param) {
                             switch (param.param) {
                             case pdStandard:
                                 return std::string("Standard");
                             case pdHybrid:
                                 return std::string("Hybrid");
                             case pdComplete:
                                 break;
                             }
                             return std::string("Complete");
                         });

TEST_F(MarketRefreshDoubleTest, HybridReadsCompleteLaddersOnEveryFifthRefresh)
{
    // This read becomes body 0, so the hybrid read number n is found at index n. It also shows
    // that the depth asked for reaches the request.
    ASSERT_EQ(Driver->Standard(10), QString());
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(Driver->Hybrid(), QString());
    const std::vector<std::string> bodies = PriceRequestBodies();
    ASSERT_EQ(bodies.size(), 12u);
    EXPECT_NE(bodies[0].find("\"bestPricesDepth\":10"), std::string::npos) << bodies[0];
    for (int call = 1; call <= 11; ++call) {
        SCOPED_TRACE(call);
        const std::string& body = bodies[static_cast<std::size_t>(call)];
        // One complete read is followed by four best-three reads, so calls 1, 6 and 11 are the
        // complete ones.
        const bool complete = call == 1 || call == 6 || call == 11;
        EXPECT_EQ(body.find("EX_ALL_OFFERS") != std::string::npos, complete) << body;
        EXPECT_EQ(body.find("\"bestPricesDepth\":3") != std::string::npos, !complete) << body;
    }

    // Switching the display starts the cycle again.
    Market->ResetHybridRefreshCounter();
    ASSERT_EQ(Driver->Hybrid(), QString());
    EXPECT_NE(PriceRequestBodies().back().find("EX_ALL_OFFERS"), std::string::npos);
}

TEST_F(MarketRefreshDoubleTest, AReadWithoutRunnersEmptiesTheMarketOnlyWhenItReadsBestPrices)
{
    ASSERT_EQ(Driver->Standard(), QString());
    Change([](TDoubleMarket& m) {
        for (auto& runner : m.Runners)
            runner.Status = "HIDDEN";
    });
    // The complete read finds no runners to show and must leave the selections and the three
    // levels of the earlier standard read as they were. The standard read that follows clears the
    // selections.
    ASSERT_EQ(Driver->Complete(), QString());
    EXPECT_EQ(SelectionIdsOf(*Market), (std::vector<qint32>{11, 22, 33}));
    EXPECT_EQ(BackText(*CopySelection(*Market, 11)), "1.96:10 1.98:20 2:30");
    ASSERT_EQ(Driver->Standard(), QString());
    EXPECT_EQ(SelectionIdsOf(*Market), std::vector<qint32>{});
}
