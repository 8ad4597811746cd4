#pragma once

#include <market/transaction_market.h>
#include <model/clock.h>
#include <model/market_records.h>
#include <tests/market/ladder_fixture.h>
#include <tests/market/market_fixture.h>

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// A market that applies its price and bets reads itself (only the hooks that
// belong to other parts of the program are quiet here).
class TPriceTestMarket : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;

    void UpdateRaceDistance() override {}
    int VersionChanges() const { return FVersionChanges.load(); }
    using TReadOnlyMarket::MatchedSince;

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
    void HandleMarketVersionChange() override;

private:
    std::atomic<int> FVersionChanges{0};
};

// A market information record of an odds market without each-way terms.
QString OddsMarketInfoText(int eventTypeId, TDateTime start, double baseRate = 5);
// Runner lines of selections named "Runner <id>".
QString RunnerLines(const std::vector<qint32>& ids);
// The header of a price read.
TMarketPricesHeader PricesHeader(const QString& status, qint64 version);
QString HeaderText(const TMarketPricesHeader& header);
// A matched or unmatched bet line on a selection (matched when a match id is given).
QString BetText(const char* betId, qint32 selectionId, TBidType side, double price, double size,
                TDateTime matchedDate = 0, const char* matchId = "");
QString JoinLines(const std::vector<QString>& lines);

// A copy of the market's selection with that id (an empty one and a test
// failure when there is none), and the ids of its selections in list order.
std::unique_ptr<TContender> CopySelection(TReadOnlyMarket& market, qint32 id);
std::vector<qint32> SelectionIdsOf(TReadOnlyMarket& market);

// Runs the refreshes of a market from the test's (user-interface) thread.
// Each starts a refresh, waits for its notification and, unless told not to,
// for the market's refreshes to end; it gives the notification's error
// message, or "" without error.
class TRefreshDriver {
public:
    TRefreshDriver(TReadOnlyMarket& market, TRecordingListener& listener)
        : FMarket(market)
        , FListener(listener)
    {
    }

    QString Standard(int depth = 3);
    QString Complete();
    QString Hybrid();
    QString Prices(TPriceDisplay mode);
    QString Bets();
    QString MarketData();

    bool WaitIdle = true;

private:
    QString Run(const QString& kind, const std::function<void()>& start);

    TReadOnlyMarket& FMarket;
    TRecordingListener& FListener;
};

// A market with runners 11, 12 and 13 that reads through a scripted client.
class MarketPricesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString RefreshStandard(int depth = 3) { return Driver->Standard(depth); }
    QString RefreshComplete() { return Driver->Complete(); }
    QString RefreshHybrid() { return Driver->Hybrid(); }
    QString RefreshBets() { return Driver->Bets(); }
    QString RefreshMarket() { return Driver->MarketData(); }
    std::unique_ptr<TContender> Selection(qint32 id) { return CopySelection(*Market, id); }
    std::vector<qint32> SelectionIds() { return SelectionIdsOf(*Market); }

    std::shared_ptr<TPriceTestMarket> Market;
    std::shared_ptr<TScriptedExchangeAPI> API;
    TRecordingListener Listener;
    std::unique_ptr<TRefreshDriver> Driver;
};
