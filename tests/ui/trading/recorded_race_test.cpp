/*
 * Checks the race data that the window tests build on. One test compares the loaded runners,
 * prices, profit and loss and price history with known values; the other asks for more rows than
 * were recorded and checks how the extra ones are made. Both skip when the recording cannot be
 * loaded.
 */
#include <market/price_history.h>
#include <tests/ui/support/market_fixture.h>

#include <gtest/gtest.h>

#include <set>

// The shared window fixture really is the recorded race: its runners, prices
// before the off, the user's P/L from its bets and a sampled price history.
TEST(RecordedRace, HoldsTheRecordedRunnersPricesBetsAndHistory)
{
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    const auto runners = race.Runners();
    ASSERT_EQ(runners.size(), static_cast<std::size_t>(TRecordedRace::RecordedRunnerCount));
    EXPECT_EQ(runners[0]->ContenderId(), 12115648);
    EXPECT_EQ(runners[0]->ContenderName(), QStringLiteral("Brother Mcgonagall"));
    int priced = 0;
    for (const auto& runner : runners) {
        // Only runners with prices on both sides are compared, and the count afterwards makes sure
        // that none was passed over.
        if (runner->BackItemCount() > 0 && runner->LayItemCount() > 0) {
            ++priced;
            EXPECT_LT(runner->BackOdd3(), runner->LayOdd1())
                << runner->ContenderName().toStdString();
        }
        EXPECT_FALSE(runner->JockeyName().isEmpty());
        EXPECT_FALSE(runner->SaddleclothNumber().isEmpty());
    }
    EXPECT_EQ(priced, TRecordedRace::RecordedRunnerCount);
    EXPECT_GT(race.Market()->Selections().ReadLocked()->size(), 0u);

    // A matched back of 10 at 4.0 wins 30 on its runner and loses 10 elsewhere;
    // the lay of 20 at 6.0 loses 100 on its own runner.
    const double backWin = TRecordedRace::MatchedBackStake * (TRecordedRace::MatchedBackPrice - 1);
    const double layLoss = TRecordedRace::MatchedLayStake * (TRecordedRace::MatchedLayPrice - 1);
    // The runner that was backed gains 30 from the back and keeps the lay stake of 20, so 50 in
    // all.
    EXPECT_NEAR(runners[0]->ProfitLoss(), backWin + TRecordedRace::MatchedLayStake, 0.001);
    // The runner that was laid loses the back stake of 10 and the 100 of the lay, so -110.
    EXPECT_NEAR(runners[1]->ProfitLoss(), -TRecordedRace::MatchedBackStake - layLoss, 0.001);
    // A runner without bets of its own still has a result: 20 from the lay less 10 from the back,
    // so 10.
    EXPECT_NEAR(runners[3]->ProfitLoss(),
        TRecordedRace::MatchedLayStake - TRecordedRace::MatchedBackStake, 0.001);

    const auto history = FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    ASSERT_TRUE(history);
    const auto first = history->FindPriceData(runners[0]->ContenderId(), 0);
    ASSERT_TRUE(first);
    EXPECT_GT(first->Count() + first->BLCount(), 1);
}

TEST(RecordedRace, RepeatsRunnersUnderNewIdsUpToForty)
{
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    // Asking for 100 rows shows that the request is cut to the maximum.
    const auto rows = race.Runners(100);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(TRecordedRace::MaxRunners));
    std::set<qint32> ids;
    for (const auto& row : rows)
        ids.insert(row->ContenderId());
    EXPECT_EQ(ids.size(), rows.size());
    const auto again = static_cast<std::size_t>(TRecordedRace::RecordedRunnerCount);
    // The first row past the recorded ones repeats runner 0, with its name marked and its price
    // unchanged.
    EXPECT_EQ(rows[again]->ContenderName(), rows[0]->ContenderName() + QStringLiteral(" (2)"));
    EXPECT_EQ(rows[again]->BackOdd3(), rows[0]->BackOdd3());
}
