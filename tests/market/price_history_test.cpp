/*
 * Covers two related parts: the weight of money calculated from a runner's three best back and lay
 * levels, and the price history that records such figures over time. Each update of a market adds
 * samples to a history held in a global store under exchange and market id, and the tests read
 * them back through guards that lock the lists. Market status, in-play delay and a manual clock
 * steer what gets recorded. Further tests cover the block storage, purging, listeners told on the
 * main thread, and updates from several threads at once.
 */
#include "ladder_fixture.h"
#include "market_fixture.h"

#include <market/price_history.h>
#include <market/transaction_market.h>
#include <model/clock.h>
#include <model/collection.h>
#include <model/main_thread_notify.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// ---- Weight of money ----------------------------------------------------------

TEST(WeightOfMoneyTest, CaptionsOfTheSevenTypes)
{
    // B3 and L1 are the best prices, so the level numbers run in opposite directions on the two
    // sides: type 4 takes the two best of each, type 2 the two furthest away, type 7 only the
    // furthest.
    EXPECT_EQ(WoMTypeCaption(wmType1), QStringLiteral("SumB = (B1 + B2 + B3); SumL = (L1 + L2 + L3)"));
    EXPECT_EQ(WoMTypeCaption(wmType2), QStringLiteral("SumB = (B1 + B2); SumL = (L2 + L3)"));
    EXPECT_EQ(WoMTypeCaption(wmType3), QStringLiteral("SumB = (B1 + B3); SumL = (L1 + L3)"));
    EXPECT_EQ(WoMTypeCaption(wmType4), QStringLiteral("SumB = (B2 + B3); SumL = (L1 + L2)"));
    EXPECT_EQ(WoMTypeCaption(wmType5), QStringLiteral("SumB = B3; SumL = L1"));
    EXPECT_EQ(WoMTypeCaption(wmType6), QStringLiteral("SumB = B2; SumL = L2"));
    EXPECT_EQ(WoMTypeCaption(wmType7), QStringLiteral("SumB = B1; SumL = L3"));
}

TEST(WeightOfMoneyTest, EachTypeSumsItsLevels)
{
    // B1 = 1, B2 = 10, B3 = 100 (best); L1 = 1000 (best), L2 = 10000, L3 = 100000.
    const auto runner = MakeSelection(1, {{2.0, 1}, {2.02, 10}, {2.04, 100}},
                                      {{2.06, 1000}, {2.08, 10000}, {2.1, 100000}});
    struct TCase {
        TWoMType Type;
        double SumB;
        double SumL;
    };
    // Amounts that are powers of ten show in the sum which levels went into it: 101 can only be B1
    // + B3.
    const TCase cases[] = {{wmType1, 111, 111000}, {wmType2, 11, 110000}, {wmType3, 101, 101000},
                           {wmType4, 110, 11000},  {wmType5, 100, 1000},  {wmType6, 10, 10000},
                           {wmType7, 1, 100000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Type));
        double ratio = 0;
        double difference = 0;
        ASSERT_TRUE(CalcWeightOfMoney(*runner, c.Type, ratio, difference));
        // Lay money outweighs back money in these cases, and the ratio is the larger sum over the
        // smaller. The difference is back minus lay and so comes out negative.
        EXPECT_DOUBLE_EQ(ratio, c.SumL / c.SumB);
        EXPECT_DOUBLE_EQ(difference, c.SumB - c.SumL);
        double percentage = 0;
        ASSERT_TRUE(CalcWeightOfMoneyPercent(*runner, c.Type, percentage));
        // The percentage is negative when lay outweighs back. Type 5 gives -(1000 x 100 / 100 -
        // 100) = -900.
        EXPECT_DOUBLE_EQ(percentage, -(c.SumL * 100 / c.SumB - 100));
    }
}

TEST(WeightOfMoneyTest, TheBestLevelsOfBothSides)
{
    const auto runner = MakeSelection(1, {{2.0, 100}, {2.02, 300}}, {{2.04, 50}, {2.06, 70}});
    double ratio = 0;
    double difference = 0;
    double percentage = 0;
    // Type 5 compares 300 at 2.02 with 50 at 2.04: 300 / 50 = 6, and 300 - 50 = 250. Back
    // outweighs lay, so the percentage is positive: 300 x 100 / 50 - 100 = 500.
    ASSERT_TRUE(CalcWeightOfMoney(*runner, wmType5, ratio, difference));
    EXPECT_DOUBLE_EQ(ratio, 6);
    EXPECT_DOUBLE_EQ(difference, 250);
    ASSERT_TRUE(CalcWeightOfMoneyPercent(*runner, wmType5, percentage));
    EXPECT_DOUBLE_EQ(percentage, 500);
}

TEST(WeightOfMoneyTest, AnEmptySideFails)
{
    struct TCase {
        const char* Name;
        std::unique_ptr<TContender> Runner;
        TWoMType Type;
    };
    // A single level fills the best place, B3 for back. Type 2 sums B1 and B2, so its back sum is
    // 0 although the runner does have a back price.
    TCase cases[] = {
        {"one back level: B1 and B2 are empty", MakeSelection(1, {{2.0, 100}}, {{2.04, 50}, {2.06, 70}, {2.08, 9}}),
         wmType2},
        {"both sums 0", MakeSelection(1, {}, {}), wmType1},
        {"no lay", MakeSelection(1, {{2.0, 100}}, {}), wmType1},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Started at -1 so that the 0 expected below proves a failed percentage call resets its
        // result rather than leaving it alone.
        double ratio = -1;
        double difference = -1;
        double percentage = -1;
        EXPECT_FALSE(CalcWeightOfMoney(*c.Runner, c.Type, ratio, difference));
        EXPECT_FALSE(CalcWeightOfMoneyPercent(*c.Runner, c.Type, percentage));
        EXPECT_EQ(percentage, 0);
    }
}

TEST(WeightOfMoneyTest, ThePercentageCountsWholeUnits)
{
    const auto runner = MakeSelection(1, {{2.0, 10.9}}, {{2.04, 5.2}});
    double ratio = 0;
    double difference = 0;
    double percentage = 0;
    ASSERT_TRUE(CalcWeightOfMoney(*runner, wmType5, ratio, difference));
    EXPECT_DOUBLE_EQ(ratio, 10.9 / 5.2);
    EXPECT_NEAR(difference, 5.7, 1e-9);
    ASSERT_TRUE(CalcWeightOfMoneyPercent(*runner, wmType5, percentage));
    // The fractions are dropped before dividing: 10 x 100 / 5 - 100 = 100, where the full amounts
    // would give about 109.6. The ratio and the difference above keep the fractions.
    EXPECT_DOUBLE_EQ(percentage, 100);
}

TEST(WeightOfMoneyTest, TheGlobalTypeIsKept)
{
    EXPECT_EQ(GetGlobalWoMType(), wmType1);
    SetGlobalWoMType(wmType6);
    EXPECT_EQ(GetGlobalWoMType(), wmType6);
    // The type is shared by the whole process, so the initial value is put back for the tests that
    // follow.
    SetGlobalWoMType(wmType1);
}

// ---- Samples --------------------------------------------------------------------

class THistoryMarket : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;
    // The two empty overrides keep the market to plain data: changing its distance or start time
    // sets nothing off here.
    void UpdateRaceDistance() override {}

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
};

// One runner as SetRunners will build it. Levels are price and amount in rising price order, so
// the best back price comes last and the best lay price first.
struct TRunnerState {
    qint32 Id;
    double LTP;
    std::initializer_list<TTestLevel> Back;
    std::initializer_list<TTestLevel> Lay;
};

class PriceHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearEventPriceData();
        Market = std::make_shared<THistoryMarket>(1, 4711);
        SetHeader(QStringLiteral("OPEN"), 0);
    }
    void TearDown() override
    {
        // Lets queued notifications run before the store is emptied, so they do not spill over
        // into the next test.
        PumpEvents(10);
        ClearEventPriceData();
    }

    void SetHeader(const QString& status, qint32 delay)
    {
        // The lock is held across both setters, so a reader cannot see the new status together
        // with the old delay.
        auto info = Market->MarketInfo().WriteLocked();
        info->SetMarketStatus(status);
        info->SetInplayDelay(delay);
    }

    void SetRunners(const std::vector<TRunnerState>& runners)
    {
        auto selections = Market->Selections().WriteLocked();
        // The runners are rebuilt from scratch on each call; a history recognises them again by id
        // and not by object.
        selections->clear();
        for (const TRunnerState& r : runners) {
            auto selection = MakeSelection(r.Id, r.Back, r.Lay);
            selection->SetLastPriceMatched(r.LTP);
            // The remaining figures are derived, so one number predicts them all: runner 11 at 3.5
            // gets a near price of 4.0, a far price of 4.5 and a matched total of 1011.
            selection->SetNearSP(r.LTP + 0.5);
            selection->SetFarSP(r.LTP + 1);
            selection->SetTotalAmountMatched(1000 + r.Id);
            selections->push_back(std::move(selection));
        }
    }

    std::shared_ptr<TEventPriceData> History() const { return FindEventPriceData(1, 4711); }

    std::shared_ptr<TSelectionPriceData> Runner(qint32 id) const
    {
        const auto history = History();
        // Null means either that the market has no history or that its history does not know the
        // runner.
        return history ? history->FindPriceData(id, 0) : nullptr;
    }

    std::shared_ptr<THistoryMarket> Market;
};

TEST_F(PriceHistoryTest, ASampleRecordsEveryRunner)
{
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    // Three kinds of runner: traded with prices on both sides, untraded with only a back price,
    // and last traded at 1 with no prices.
    SetRunners({{11, 3.5, {{3.45, 20}, {3.5, 40}}, {{3.55, 10}}},
                {12, 0, {{7.0, 5}}, {}},
                {13, 1, {}, {}}});

    UpdateMarketPriceHistory(*Market);

    const auto history = History();
    ASSERT_TRUE(history);
    // A runner gets its place in the history even when it has nothing to record yet.
    EXPECT_EQ(history->SelectionCount(), 3);
    {
        // The guards keep the lists locked, so they live in a block that ends before the next
        // update adds samples.
        TPriceValueListGuard prices(Runner(11));
        ASSERT_EQ(prices->Count(), 1);
        const TPriceValue value = prices->GetItem(0);
        EXPECT_EQ(value.Time, 45000.5);
        EXPECT_FLOAT_EQ(value.LTP, 3.5f);
        EXPECT_FLOAT_EQ(value.NearSP, 4.0f);
        EXPECT_FLOAT_EQ(value.FarSP, 4.5f);
        EXPECT_FLOAT_EQ(value.TotalMatched, 1011.0f);
        EXPECT_FLOAT_EQ(value.WoM, 500.0f); // (20 + 40) x 100 / 10 - 100
        EXPECT_FALSE(value.InPlay);
        TBLPriceValueListGuard bl(Runner(11));
        ASSERT_EQ(bl->Count(), 1);
        EXPECT_FLOAT_EQ(bl->GetItem(0).BackOdds, 3.5f);
        EXPECT_FLOAT_EQ(bl->GetItem(0).LayOdds, 3.55f);
    }
    EXPECT_DOUBLE_EQ(Runner(11)->Min(), 3.5);
    EXPECT_DOUBLE_EQ(Runner(11)->Max(), 3.5);

    // Last traded 0 or 1: no price sample, but a back/lay one when a price is there.
    for (const qint32 id : {12, 13}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Runner(id)->Count(), 0);
        // Without samples the minimum starts above the maximum, so the first recorded price
        // replaces both, as 3.5 did for runner 11.
        EXPECT_EQ(Runner(id)->Min(), 1000.0);
        EXPECT_EQ(Runner(id)->Max(), 1.01);
    }
    EXPECT_EQ(Runner(12)->BLCount(), 1);
    EXPECT_EQ(Runner(13)->BLCount(), 0);

    // Once a runner has back/lay samples it keeps getting them, also without prices.
    SetRunners({{11, 3.4, {}, {}}, {12, 0, {}, {}}, {13, 1, {}, {}}});
    UpdateMarketPriceHistory(*Market);
    EXPECT_EQ(Runner(12)->BLCount(), 2);
    {
        TBLPriceValueListGuard bl(Runner(12));
        // An absent price is stored as 0, so the line of samples has no gap when the prices
        // vanish.
        EXPECT_EQ(bl->GetItem(1).BackOdds, 0.0f);
        EXPECT_EQ(bl->GetItem(1).LayOdds, 0.0f);
    }
    // Runner 13 has never shown a price, so its back/lay samples have still not begun.
    EXPECT_EQ(Runner(13)->BLCount(), 0);
    // Prices are stored as float, and 3.4 changes slightly on the way, so the expected value takes
    // the same path. 3.5 is exact in both types.
    EXPECT_DOUBLE_EQ(Runner(11)->Min(), static_cast<double>(3.4f));
    EXPECT_DOUBLE_EQ(Runner(11)->Max(), 3.5);
}

TEST_F(PriceHistoryTest, ARunnerAddedLaterGetsNoHistory)
{
    SetRunners({{11, 3.5, {}, {}}});
    UpdateMarketPriceHistory(*Market);
    // The set of runners is fixed when the first sample creates the history, so runner 12 stays
    // unknown to it.
    SetRunners({{11, 3.5, {}, {}}, {12, 4.0, {{4.0, 3}}, {}}});
    UpdateMarketPriceHistory(*Market);
    EXPECT_EQ(History()->SelectionCount(), 1);
    EXPECT_EQ(Runner(11)->Count(), 2);
    EXPECT_FALSE(Runner(12));
}

TEST_F(PriceHistoryTest, InplayTimesAreTakenWhenTheDelayLeavesZero)
{
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    SetRunners({{11, 3.5, {}, {}}});
    struct TCase {
        const char* Name;
        std::vector<qint32> Delays;
        size_t InplayTimes;
        qint64 FirstAgoMs;
    };
    // A time is taken on a step from zero to a delay between two updates. A history that begins
    // with a delay of 5 has seen no such step, so it records none until the delay has gone back to
    // 0 and risen again.
    const TCase cases[] = {{"0 then 5", {0, 5}, 1, 0},
                           {"straight to 5", {5}, 0, 0},
                           {"5 then 0 then 5", {5, 0, 5}, 1, 0},
                           {"0, 5, 0, 5", {0, 5, 0, 5}, 2, 2000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case needs a fresh history, or the last delay of the previous case would count as
        // the starting point.
        ClearEventPriceData();
        for (const qint32 delay : c.Delays) {
            // Updates are one second apart. With 0, 5, 0, 5 the steps fall on the second and
            // fourth update, so at the end the first time is 2000 ms old.
            clock.Advance(1000);
            SetHeader(QStringLiteral("OPEN"), delay);
            UpdateMarketPriceHistory(*Market);
        }
        const auto times = History()->GetInplayTimes();
        ASSERT_EQ(times.size(), c.InplayTimes);
        if (!times.empty()) {
            EXPECT_EQ(DateTimeToMSecs(clock.Now()) - DateTimeToMSecs(times.front()), c.FirstAgoMs);
        }
    }
    TPriceValueListGuard prices(Runner(11));
    // The last case ended with the delays 0 and 5, so only the newest sample of these two is in
    // play.
    EXPECT_TRUE(prices->GetItem(prices->Count() - 1).InPlay);
    EXPECT_FALSE(prices->GetItem(prices->Count() - 2).InPlay);
}

TEST_F(PriceHistoryTest, SuspendedAddsNothingAndClosedMarksOnce)
{
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    SetRunners({{11, 3.5, {{3.5, 1}}, {}}});

    // Neither a suspended nor a closed market creates a history.
    for (const char* status : {"SUSPENDED", "CLOSED"}) {
        SetHeader(QLatin1String(status), 0);
        UpdateMarketPriceHistory(*Market);
        EXPECT_FALSE(History()) << status;
    }

    SetHeader(QStringLiteral("OPEN"), 0);
    UpdateMarketPriceHistory(*Market);
    SetHeader(QStringLiteral("SUSPENDED"), 0);
    UpdateMarketPriceHistory(*Market);
    // Still the one sample from the open market: the suspended update added neither kind.
    EXPECT_EQ(Runner(11)->Count(), 1);
    EXPECT_EQ(Runner(11)->BLCount(), 1);

    const TDateTime closedAt = clock.Now() + OneMinute;
    clock.SetNow(closedAt);
    SetHeader(QStringLiteral("CLOSED"), 0);
    UpdateMarketPriceHistory(*Market);
    // A second update of the closed market, a minute later, must not move the closing time
    // recorded by the first.
    clock.Advance(60000);
    UpdateMarketPriceHistory(*Market);
    TDateTime seen = 0;
    EXPECT_TRUE(History()->GetClosed(seen));
    EXPECT_EQ(seen, closedAt);
    EXPECT_EQ(Runner(11)->Count(), 1);
}

TEST_F(PriceHistoryTest, ABadIndexRaisesTheListError)
{
    SetRunners({{11, 3.5, {{3.5, 1}}, {}}});
    UpdateMarketPriceHistory(*Market);
    TPriceValueListGuard prices(Runner(11));
    TBLPriceValueListGuard bl(Runner(11));
    // The list has one sample, so these are the nearest wrong indices on either side of 0.
    for (const int index : {-1, 1}) {
        try {
            prices->GetItem(index);
            ADD_FAILURE() << "no error for " << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(index));
        }
        EXPECT_THROW(bl->GetItem(index), EListError);
    }
}

TEST_F(PriceHistoryTest, ArraysGrowWhileNestedLocksShareTheirView)
{
    TSelectionPriceData data(5, 0.25f);
    // Enough samples to make the storage grow while it is being filled. The last price is 1.01 +
    // 2499 x 0.01 = 26.
    for (int i = 0; i < 2500; ++i)
        data.AddPrice(static_cast<float>(1.01 + i * 0.01), 0, 0, 0, i, false, 0, 0);
    const TPriceValueList& outer = data.LockList();
    // A nested lock on the same thread hands out the same view, and each lock needs its own
    // unlock. After the first unlock the outer view must still be usable.
    const TPriceValueList& inner = data.LockList();
    EXPECT_EQ(&outer, &inner);
    EXPECT_EQ(inner.Count(), 2500);
    EXPECT_FLOAT_EQ(inner[2499].LTP, static_cast<float>(1.01 + 2499 * 0.01));
    data.UnlockList();
    EXPECT_EQ(outer.Count(), 2500);
    data.UnlockList();

    // A sample waits while another thread holds the list.
    const TPriceValueList& held = data.LockList();
    std::thread adder([&] { data.AddPrice(2, 0, 0, 0, 1, false, 0, 0); });
    // The other thread may already be trying to add, but the count cannot change while the list is
    // held.
    EXPECT_EQ(held.Count(), 2500);
    // Must come before the join, since the adding thread cannot finish until the list is free.
    data.UnlockList();
    adder.join();
    EXPECT_EQ(data.Count(), 2501);
}

// The first blocks are small and double, the later ones are all alike:
// every record reads back as written across each kind of boundary.
TEST_F(PriceHistoryTest, EverySampleReadsBackAcrossTheBlocks)
{
    TSelectionPriceData data(5, 0);
    // Fills all the growing blocks and two equal ones, and puts seven records into a third, so
    // that the last block is only partly used.
    const int count = GrowingSampleRecords + 2 * SampleBlockSize + 7;
    for (int i = 0; i < count; ++i) {
        data.AddPrice(static_cast<float>(i), 0, 0, 0, i, false, 0, 0);
        // The lay price is the negative of the back price, so a mix-up of the two fields would
        // show.
        data.AddBLPrice(static_cast<float>(i), static_cast<float>(-i), i);
    }
    const TPriceValueList& values = data.LockList();
    const TBLPriceValueList& bl = data.LockBLList();
    ASSERT_EQ(values.Count(), count);
    ASSERT_EQ(bl.Count(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(values[i].Time, i) << i;
        ASSERT_EQ(values[i].LTP, static_cast<float>(i)) << i;
        ASSERT_EQ(bl[i].LayOdds, static_cast<float>(-i)) << i;
    }
    // Backwards over every block boundary, and a walk stopped part way.
    int expected = count - 1;
    values.VisitBackward([&](const TPriceValue& value) {
        // Read out of the packed record before comparing.
        const TDateTime time = value.Time;
        EXPECT_EQ(time, expected);
        --expected;
        return true;
    });
    // The walk ends after record 0, so the counter has gone one step below it.
    EXPECT_EQ(expected, -1);
    int visited = 0;
    values.VisitBackward([&](const TPriceValue& value) {
        ++visited;
        // Returning false stops the walk, but the record that caused it has already been visited.
        // It therefore covers indices count - 1 down to GrowingSampleRecords - 1, both included,
        // hence the + 1 below.
        return value.Time > GrowingSampleRecords - 1;
    });
    EXPECT_EQ(visited, count - GrowingSampleRecords + 1);
    int none = 0;
    // An empty view has no storage behind it and must not call the visitor at all.
    TPriceValueList(nullptr, 0).VisitBackward([&](const TPriceValue&) { return ++none > 0; });
    EXPECT_EQ(none, 0);
    data.UnlockBLList();
    data.UnlockList();
    // An index maps to a block number and a place within that block. The checks sit on both sides
    // of the boundaries: the first block to the second, the growing blocks to the equal ones, and
    // one equal block to the next.
    EXPECT_EQ(SampleBlockOf(FirstSampleBlockSize - 1), std::make_pair(0, FirstSampleBlockSize - 1));
    EXPECT_EQ(SampleBlockOf(FirstSampleBlockSize), std::make_pair(1, 0));
    EXPECT_EQ(SampleBlockOf(GrowingSampleRecords - 1),
              std::make_pair(GrowingSampleBlocks - 1, SampleBlockLength(GrowingSampleBlocks - 1) - 1));
    EXPECT_EQ(SampleBlockOf(GrowingSampleRecords), std::make_pair(GrowingSampleBlocks, 0));
    EXPECT_EQ(SampleBlockOf(GrowingSampleRecords + SampleBlockSize), std::make_pair(GrowingSampleBlocks + 1, 0));
}

TEST_F(PriceHistoryTest, ClosedHistoriesArePurgedAfterAnHour)
{
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    SetRunners({{11, 3.5, {{3.5, 1}}, {}}});
    UpdateMarketPriceHistory(*Market);
    // A window keeps the history and an open view across the purge.
    const auto kept = History();
    TPriceValueListGuard view(kept->FindPriceData(11, 0));

    // An open market as a control: the purge may not touch it, however much time passes.
    auto other = std::make_shared<THistoryMarket>(1, 4712);
    other->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
    UpdateMarketPriceHistory(*other);

    SetHeader(QStringLiteral("CLOSED"), 0);
    UpdateMarketPriceHistory(*Market);
    // The market is 59 minutes closed here and stays. One more minute makes exactly an hour, which
    // is already enough for the purge.
    clock.Advance(59 * 60000);
    PurgeClosedEventPriceData();
    EXPECT_EQ(History(), kept);
    clock.Advance(60000);
    PurgeClosedEventPriceData();
    EXPECT_FALSE(History());
    EXPECT_TRUE(FindEventPriceData(1, 4712)) << "an open market stays";
    // Exchange and market id together form the key, and their order matters: the lookup with the
    // two swapped finds nothing.
    const auto elsewhere = FindOrAddEventPriceData(2, 4712);
    EXPECT_NE(elsewhere, FindEventPriceData(1, 4712)) << "the same market id on another exchange";
    EXPECT_EQ(FindEventPriceData(2, 4712), elsewhere);
    EXPECT_FALSE(FindEventPriceData(4712, 1));

    // The purge only takes the history out of the store. Those who still hold it can go on reading
    // its samples and closing time.
    ASSERT_EQ(view->Count(), 1);
    EXPECT_FLOAT_EQ(view->GetItem(0).LTP, 3.5f);
    TDateTime closedAt = 0;
    EXPECT_TRUE(kept->GetClosed(closedAt));
}

TEST_F(PriceHistoryTest, ListenersAreToldOncePerSampleOnTheUserInterfaceThread)
{
    SetRunners({{11, 3.5, {}, {}}});
    // Without listeners nothing is queued: a listener added afterwards hears nothing.
    std::thread([this] { UpdateMarketPriceHistory(*Market); }).join();
    const auto history = History();
    std::vector<std::pair<TObject*, bool>> calls;
    TPriceListener* listener = history->AddPriceListener();
    listener->SetOnPriceChange([&](TObject* sender) { calls.emplace_back(sender, IsMainThread()); });
    // This listener has no handler; telling it must do no harm.
    TPriceListener* quiet = history->AddPriceListener();
    EXPECT_EQ(history->PriceListenerCount(), 2);
    PumpEvents(20);
    EXPECT_TRUE(calls.empty());

    std::thread([this] {
        // Two updates in a row before the main thread handles events: the two notifications must
        // not be merged into one.
        UpdateMarketPriceHistory(*Market);
        UpdateMarketPriceHistory(*Market);
    }).join();
    EXPECT_TRUE(PumpUntil([&] { return calls.size() >= 2; }));
    // Goes on a little after the second call has arrived, to catch a third that should not come.
    PumpEvents(20);
    ASSERT_EQ(calls.size(), 2u);
    // The sender is the history itself and not the listener.
    EXPECT_EQ(calls[0].first, history.get());
    EXPECT_TRUE(calls[0].second);

    // A removed listener is not told again.
    history->RemovePriceListener(listener);
    history->RemovePriceListener(quiet);
    EXPECT_EQ(history->PriceListenerCount(), 0);
    UpdateMarketPriceHistory(*Market);
    PumpEvents(20);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(PriceHistoryTest, AHistoryFreedBeforeItsNotificationRunsIsNotTold)
{
    SetRunners({{11, 3.5, {}, {}}});
    UpdateMarketPriceHistory(*Market);
    int calls = 0;
    // The history is held only for this statement, so the store remains its sole owner and
    // clearing the store frees it.
    History()->AddPriceListener()->SetOnPriceChange([&](TObject*) { ++calls; });
    // The notification waits for the main thread, which handles no events before PumpEvents below.
    // By then the history is gone.
    std::thread([this] { UpdateMarketPriceHistory(*Market); }).join();
    ClearEventPriceData();
    PumpEvents(20);
    EXPECT_EQ(calls, 0);
}

TEST_F(PriceHistoryTest, SamplesFromWorkersWhileTheUserInterfaceReads)
{
    // The C library's local-time conversion of the system clock is locked
    // where ThreadSanitizer cannot see it; the manual clock keeps it out.
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    SetRunners({{11, 3.5, {{3.5, 10}}, {{3.6, 20}}}, {12, 5, {{5, 1}}, {}}});
    // Creates the history before the workers start, so the reading loop always finds runner 11,
    // and adds one sample to the final count.
    UpdateMarketPriceHistory(*Market);
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([this] {
            for (int i = 0; i < 200; ++i)
                UpdateMarketPriceHistory(*Market);
        });
    int lastCount = 0;
    for (int i = 0; i < 200; ++i) {
        // Taken anew on each turn, so the workers get a chance to add in between. While it is
        // held, the count cannot change between the calls below.
        TPriceValueListGuard prices(Runner(11));
        // Samples are only ever appended, so the count may not fall from one look to the next.
        EXPECT_GE(prices->Count(), lastCount);
        lastCount = prices->Count();
        if (lastCount > 0) {
            EXPECT_FLOAT_EQ(prices->GetItem(lastCount - 1).LTP, 3.5f);
        }
    }
    for (auto& worker : workers)
        worker.join();
    // 1 + 3 x 200 = 601, so no sample was lost. Runner 12 has a back price throughout and gets as
    // many back/lay samples.
    EXPECT_EQ(Runner(11)->Count(), 601);
    EXPECT_EQ(Runner(12)->BLCount(), 601);
}

} // namespace
