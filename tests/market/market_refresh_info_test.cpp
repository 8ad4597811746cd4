/*
 * Checks that the list of refresh settings keeps one record per market, replaces it when set
 * again, and lets go of markets that no longer exist.
 */
#include "market_fixture.h"

#include <market/market_refresh_info.h>

#include <gtest/gtest.h>

TEST(MarketRefreshInfo, OneRecordPerMarketSetAddedAndRemoved)
{
    TMarketRefreshInfoList list;
    auto first = std::make_shared<TTestAutoMarket>(1, 100);
    auto second = std::make_shared<TTestAutoMarket>(1, 200);

    list.SetInfo(first, 1, 3, pdHybrid);
    list.SetInfo(second, 0, 1, pdStandard);
    // Overwrites the first market's record, so the count stays 2 and Find returns these later
    // values.
    list.SetInfo(first, 0, 5, pdComplete);
    EXPECT_EQ(list.Count(), 2);

    TMarketRefreshInfo info;
    ASSERT_TRUE(list.Find(first.get(), info));
    EXPECT_EQ(info.CurrentView, 0);
    EXPECT_EQ(info.BestPricesDepth, 5);
    EXPECT_EQ(info.RefreshPricesMode, pdComplete);

    EXPECT_TRUE(list.Remove(first.get()));
    EXPECT_FALSE(list.Remove(first.get()));
    EXPECT_FALSE(list.Find(first.get(), info));
    EXPECT_EQ(list.Count(), 1);
}

TEST(MarketRefreshInfo, CopyDropsMarketsThatAreGone)
{
    TMarketRefreshInfoList list;
    auto kept = std::make_shared<TTestAutoMarket>(1, 100);
    auto gone = std::make_shared<TTestAutoMarket>(1, 200);
    list.SetInfo(kept, 1, 3, pdStandard);
    list.SetInfo(gone, 0, 3, pdStandard);
    // This was the last owner, as the record refers to its market weakly. Copy leaves the dead
    // record out, and the list itself then counts 1.
    gone.reset();

    const auto copy = list.Copy();
    ASSERT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.front().Market.lock(), kept);
    EXPECT_EQ(list.Count(), 1);
    // A null market is ignored and adds no record.
    list.SetInfo(nullptr, 1, 1, pdStandard);
    EXPECT_EQ(list.Count(), 1);
}
