// The polling market manager's own thread against the local exchange: real
// sessions over HTTPS, each on a kept-alive connection of its own.

#include "auto_market_fixture.h"

#include <automation/market_manager.h>
#include <exchange/betfair_api.h>
#include <exchange/data_request_manager.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace {

constexpr int MarketCount = 9;
constexpr int Threshold = 10;

std::string MarketIdText(int index)
{
    return "1." + std::to_string(201 + index);
}

TDoubleMarket Market(int index)
{
    TDoubleMarket market;
    market.MarketId = MarketIdText(index);
    TDoubleRunner runner;
    runner.SelectionId = 11;
    runner.Name = "Home";
    runner.AvailableToBack = {{2.0, 30}};
    runner.AvailableToLay = {{2.02, 7}};
    market.Runners = {runner};
    return market;
}

class MarketManagerExchangeTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        for (int i = 0; i < MarketCount; ++i)
            Betting->AddMarket(Market(i));
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        SavedThreshold = GlobalDataRequestManager()->Threshold();
        GlobalDataRequestManager()->SetThreshold(Threshold);
        for (int i = 0; i < MarketCount; ++i)
            Markets.push_back(std::make_shared<TScriptedAutoMarket>(1, 201 + i));
    }

    void TearDown() override
    {
        EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 15000));
        PumpEvents(10);
        Markets.clear();
        GlobalDataRequestManager()->SetThreshold(SavedThreshold);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Betting.reset();
    }

    // The client ports of the price reads of each market.
    std::map<std::string, std::set<int>> PricePorts() const
    {
        std::map<std::string, std::set<int>> ports;
        for (const TDoubleCall& call : Double().CallsTo(TExchangeDouble::BettingPath("listMarketBook")))
            for (int i = 0; i < MarketCount; ++i)
                if (call.Body.find('"' + MarketIdText(i) + '"') != std::string::npos)
                    ports[MarketIdText(i)].insert(call.RemotePort);
        return ports;
    }

    int PriceReadCount(int index) const
    {
        int count = 0;
        for (const TDoubleCall& call : Double().CallsTo(TExchangeDouble::BettingPath("listMarketBook")))
            if (call.Body.find('"' + MarketIdText(index) + '"') != std::string::npos)
                ++count;
        return count;
    }

    std::unique_ptr<TDoubleBetting> Betting;
    int SavedThreshold = 0;
    std::vector<std::shared_ptr<TScriptedAutoMarket>> Markets;
};

TEST_F(MarketManagerExchangeTest, NineMarketsAreRefreshedOverAtMostSevenSessionsWithinTheThreshold)
{
    std::set<std::shared_ptr<TExchangeAPI>> sessions;
    std::map<std::string, std::shared_ptr<TExchangeAPI>> sessionOf;
    {
        TMarketManager manager;
        manager.SetRefreshTime(500);
        manager.BeginUpdate();
        for (const auto& market : Markets)
            manager.AddMarket(market);
        manager.SetActiveMarket(Markets[0]);
        manager.EndUpdate();

        // Started on the user-interface thread, then refreshed by prices.
        const bool refreshed = PumpUntil(
            [&] {
                for (int i = 0; i < MarketCount; ++i)
                    if (!Markets[i]->Initialized() || PriceReadCount(i) < 3)
                        return false;
                return true;
            },
            30000);
        std::string states;
        for (int i = 0; i < MarketCount; ++i)
            states += MarketIdText(i) + (Markets[i]->Initialized() ? " started, " : " not started, ")
                + std::to_string(PriceReadCount(i)) + " price reads " + Markets[i]->InitError().toStdString()
                + "\n";
        ASSERT_TRUE(refreshed) << states;
        for (int i = 0; i < MarketCount; ++i) {
            EXPECT_TRUE(Markets[i]->InitError().isEmpty()) << Markets[i]->InitError().toStdString();
            sessionOf[MarketIdText(i)] = Markets[i]->BFAPI();
            sessions.insert(Markets[i]->BFAPI());
        }
        EXPECT_EQ(Markets[0]->GetListenerCount(), 0) << "the starters have gone";
    }
    sessions.erase(nullptr);
    EXPECT_LE(sessions.size(), 7u);

    // Each session reads over its own connection: the markets read over one
    // client port share one session, and the active market's port serves no
    // other market.
    std::map<int, std::set<std::string>> marketsOfPort;
    for (const auto& [id, used] : PricePorts())
        for (int port : used)
            marketsOfPort[port].insert(id);
    for (const auto& [port, ids] : marketsOfPort) {
        for (const std::string& id : ids) {
            EXPECT_EQ(sessionOf[id], sessionOf[*ids.begin()]) << "port " << port << ": " << id;
            if (id == MarketIdText(0)) {
                EXPECT_EQ(ids.size(), 1u) << "the active market shares port " << port;
            }
        }
    }
    std::set<std::shared_ptr<TExchangeAPI>> sessionsOverPorts;
    for (const auto& [port, ids] : marketsOfPort)
        sessionsOverPorts.insert(sessionOf[*ids.begin()]);
    EXPECT_LE(sessionsOverPorts.size(), 7u);

    // Data requests started in any one second stay within the threshold. The
    // seconds are cut from whole milliseconds, as the throttle counts them: a
    // stamp on a second's first millisecond can lie a hair below it as a
    // fraction of a day, and scaling that fraction to seconds would put it in
    // the second before.
    std::map<qint64, int> perSecond;
    for (const auto& session : sessions)
        for (const TDataReqInfo& request : session->DataReqs())
            ++perSecond[DateTimeToMSecs(request.ADateTime) / 1000];
    ASSERT_FALSE(perSecond.empty());
    for (const auto& [second, count] : perSecond)
        EXPECT_LE(count, Threshold) << "second " << second;

    // The shutdown gave every session back.
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& market : Markets)
            if (market->BFAPI() || market->InReleaseSession())
                return false;
        return true;
    }));
}

TEST_F(MarketManagerExchangeTest, AShutdownWhileAReleaseNeverEndsReturnsWithinItsBound)
{
    TScopedFakeQueue queue;
    queue->SetHold(true);
    const auto market = Markets[0];
    auto manager = std::make_unique<TMarketManager>();
    manager->Thread()->SetShutdownWaitMs(300);
    manager->AddMarket(market);
    ASSERT_TRUE(PumpUntil([&] { return market->Initialized(); }, 15000));
    // A bet that never completes keeps the market busy, so its release waits.
    market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, false);
    ASSERT_EQ(market->TransReqCount(), 1);

    TWarningCapture warnings;
    const auto started = std::chrono::steady_clock::now();
    manager.reset();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(tookMs, 300);
    EXPECT_LT(tookMs, 5000);
    EXPECT_TRUE(warnings.Messages().join(QLatin1Char('\n')).contains(QStringLiteral("1.201")))
        << warnings.Messages().join(QLatin1Char('\n')).toStdString();
    // Sessions are shared: the market still holds its own.
    EXPECT_TRUE(market->BFAPI());
    EXPECT_TRUE(market->InReleaseSession());

    queue->Release();
    queue->Drain();
    EXPECT_TRUE(WaitFor([&] { return !market->InReleaseSession(); }, 10000));
    EXPECT_EQ(market->BFAPI(), nullptr);
}

} // namespace
