/*
 * Checks the profit and loss calculations of a market against amounts worked out by hand. The
 * table tests describe a market as a TMarketSetup, which Fill pours into a fresh TTestMarketParts;
 * the calculators then get its Parts() and hand back amounts that are compared within Tolerance.
 * The remaining tests fill the parts directly where they need one special point, such as two
 * handicaps of one runner. The UK wallet is state shared by all tests, so each test that depends
 * on it sets it first and leaves a fresh one behind.
 */
#include "market_parts_fixture.h"

#include <market/exchange_wallet.h>
#include <market/market_helpers.h>
#include <model/exception.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// An absolute tolerance: the amounts are at most in the hundreds, where the rounding error of a
// double is far smaller than this.
constexpr double Tolerance = 1e-9;

// A market for a table row: betting type and winners, selections with their
// results, and matched and unmatched bets. Base rate 5 %, no discount.
struct TMarketSetup {
    // The table rows fill this struct by position, as in {mtOdds, 1, 0, Runners({1, 2}), bets}, so
    // the order of the fields is part of every row. New fields belong at the end and need a
    // default.
    TBettingType BettingType = mtOdds;
    int Winners = 1;
    double EachWayDivisor = 0;
    std::vector<std::pair<qint32, double>> Selections = {}; // id, handicap
    std::vector<TTestBet> Matched = {};
    std::vector<TTestBet> Unmatched = {};
    std::vector<TRunnerStatus> Statuses = {}; // by selection, when given
    QString Status = QStringLiteral("OPEN");
};

// Expects an empty market: selections and bets are added to what is there, while the header fields
// are overwritten.
void Fill(TTestMarketParts& market, const TMarketSetup& setup)
{
    market.ChangeHeader([&](TMarketInfo& info) {
        info.SetBettingType(setup.BettingType);
        info.SetNumberOfWinners(setup.Winners);
        info.SetEachWayDivisor(setup.EachWayDivisor);
        info.SetMarketBaseRate(5);
        info.SetDiscountAllowed(false);
        info.SetMarketStatus(setup.Status);
    });
    // A selection beyond the end of Statuses is active, so rows for open markets can leave the
    // list out.
    for (std::size_t i = 0; i < setup.Selections.size(); ++i)
        market.AddSelection(setup.Selections[i].first, setup.Selections[i].second,
                            i < setup.Statuses.size() ? setup.Statuses[i] : rsActive);
    for (const TTestBet& bet : setup.Matched)
        market.AddMatchedBet(bet.SelectionId, bet.Side, bet.Odds, bet.Stake, bet.Handicap);
    for (const TTestBet& bet : setup.Unmatched)
        market.AddUnmatchedBet(bet.SelectionId, bet.Side, bet.Odds, bet.Stake, bet.Handicap);
}

// The handicap of 0 equals the default in TTestBet, so bets and runners of an odds market pair up
// by id alone.
std::vector<std::pair<qint32, double>> Runners(std::initializer_list<qint32> ids)
{
    std::vector<std::pair<qint32, double>> result;
    for (qint32 id : ids)
        result.emplace_back(id, 0.0);
    return result;
}

// Every P/L test runs with a wallet that knows no discount yet.
class MarketPLTest : public ::testing::Test {
protected:
    // A new wallet for each test keeps a discount learned in one test from changing the net
    // amounts of the next.
    void SetUp() override { SetUKWallet(std::make_shared<TExchangeWallet>(1)); }
    void TearDown() override { SetUKWallet(std::make_shared<TExchangeWallet>(1)); }
};

// ---- Worst and best P/L --------------------------------------------------

struct TRangeCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique within the table.
    std::string Name;
    TMarketSetup Market;
    // The result expected from the calculator. Rows with false stop here, since their amounts are
    // not compared.
    bool Available;
    double Worst = 0;
    double Best = 0;
    double NetWorst = 0;
    double NetBest = 0;
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name on a
// failure; without it the output would be the raw bytes of the struct.
void PrintTo(const TRangeCase& c, std::ostream* out)
{
    *out << c.Name;
}

class MarketPLRangeTest : public MarketPLTest, public ::testing::WithParamInterface<TRangeCase> {
};

TEST_P(MarketPLRangeTest, WorstAndBestOverTheOutcomes)
{
    const TRangeCase& c = GetParam();
    TTestMarketParts market;
    Fill(market, c.Market);

    // No row expects -999, so a calculator that reports success without setting its results fails
    // the comparison.
    double worst = -999;
    double best = -999;
    ASSERT_EQ(CalcMarketPLRange(market.Parts(), false, worst, best), c.Available);
    if (!c.Available)
        return;
    EXPECT_NEAR(worst, c.Worst, Tolerance);
    EXPECT_NEAR(best, c.Best, Tolerance);

    // The same range after commission. The 5 % is taken from a profit only: a best of 20 becomes
    // 19, while a worst of -10 stays -10.
    ASSERT_TRUE(CalcMarketPLRange(market.Parts(), true, worst, best));
    EXPECT_NEAR(worst, c.NetWorst, Tolerance);
    EXPECT_NEAR(best, c.NetBest, Tolerance);
}

// The winners are 0 on purpose: an Asian handicap market still has a range then, while the odds
// market in the row no_winners has none.
const TMarketSetup AsianHandicap = [] {
    TMarketSetup setup;
    setup.BettingType = mtAHDouble;
    setup.Winners = 0;
    setup.Selections = {{1, -0.5}, {2, 0.5}};
    return setup;
}();

// Takes the setup by value, so each row changes its own copy and AsianHandicap stays without bets
// for the next row.
TMarketSetup WithBets(TMarketSetup setup, std::vector<TTestBet> matched,
                      std::vector<TTestBet> unmatched = {})
{
    setup.Matched = std::move(matched);
    setup.Unmatched = std::move(unmatched);
    return setup;
}

// With one winner each runner's victory is one outcome. In one_winner_back_and_lay runner 1 gives
// 20 + 10 = 30, runner 2 gives -10 - 30 = -40 and runner 3 gives -10 + 10 = 0, so the range is -40
// to 30. With two winners, start from all bets losing, -10 + 10 - 5 = -5, and add the differences
// 20, -30, 20 and 0: the two smallest make -35, the two largest 35. An unmatched bet in an Asian
// handicap market lowers the worst case by its possible loss but never raises the best.
INSTANTIATE_TEST_SUITE_P(
    Markets, MarketPLRangeTest,
    ::testing::Values(
        TRangeCase{"one_winner_without_bets", {mtOdds, 1, 0, Runners({1, 2, 3})}, true, 0, 0, 0, 0},
        TRangeCase{"one_winner_back",
                   {mtOdds, 1, 0, Runners({1, 2, 3}), {{1, btBack, 3, 10}}},
                   true, -10, 20, -10, 19},
        TRangeCase{"one_winner_back_and_lay",
                   {mtOdds, 1, 0, Runners({1, 2, 3}), {{1, btBack, 3, 10}, {2, btLay, 4, 10}}},
                   true, -40, 30, -40, 28.5},
        // A bet on a runner no longer listed loses whoever wins.
        TRangeCase{"one_winner_bet_on_removed_runner",
                   {mtOdds, 1, 0, Runners({1, 2}), {{9, btBack, 3, 10}}},
                   true, -10, -10, -10, -10},
        TRangeCase{"two_winners",
                   {mtOdds, 2, 0, Runners({1, 2, 3, 4}),
                    {{1, btBack, 2, 10}, {2, btLay, 3, 10}, {3, btBack, 4, 5}}},
                   true, -35, 35, -35, 33.25},
        // Differences 20, 30, -20, -50 and 0: the three smallest win in the
        // worst case, the three largest in the best.
        TRangeCase{"three_places_of_five",
                   {mtOdds, 3, 0, Runners({1, 2, 3, 4, 5}),
                    {{1, btBack, 2, 10}, {2, btBack, 3, 10}, {3, btLay, 2, 10}, {4, btLay, 5, 10}}},
                   true, -70, 50, -70, 47.5},
        // Each way at a quarter of the odds: back 10 at 9 wins 100, placed
        // 10, loses 20; lay 10 at 5 wins -50, placed 0, loses +20.
        TRangeCase{"each_way_three_places",
                   {mtOdds, 3, 4, Runners({1, 2, 3, 4}), {{1, btBack, 9, 10}, {2, btLay, 5, 10}}},
                   true, -70, 120, -70, 114},
        TRangeCase{"no_winners", {mtOdds, 0, 0, Runners({1, 2}), {{1, btBack, 3, 10}}}, false},
        TRangeCase{"no_selections", {mtOdds, 1, 0, {}, {{1, btBack, 3, 10}}}, false},
        TRangeCase{"line_market", {mtLine, 1, 0, Runners({1}), {{1, btBack, 2, 10}}}, false},
        TRangeCase{"asian_handicap_back",
                   WithBets(AsianHandicap, {{1, btBack, 2, 10, -0.5}}),
                   true, -10, 10, -10, 9.5},
        // Backing the opponent at +0.5 for 10 at 3 lays the home side.
        TRangeCase{"asian_handicap_both_sides",
                   WithBets(AsianHandicap, {{1, btBack, 2, 10, -0.5}, {2, btBack, 3, 10, 0.5}}),
                   true, 0, 10, 0, 9.5},
        TRangeCase{"asian_handicap_unmatched_loss_counts",
                   WithBets(AsianHandicap, {{1, btBack, 2, 10, -0.5}}, {{1, btBack, 2, 10, -0.5}}),
                   true, -20, 10, -20, 9.5},
        TRangeCase{"asian_handicap_without_bets", AsianHandicap, false}),
    [](const auto& row) { return row.param.Name; });

// ---- Settled P/L -----------------------------------------------------------

struct TSettledCase {
    std::string Name;
    // Built by Closed, so the results of the selections are part of the market.
    TMarketSetup Market;
    bool Available;
    double Gross = 0;
    double Net = 0;
};

void PrintTo(const TSettledCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SettledMarketPLTest : public MarketPLTest,
                            public ::testing::WithParamInterface<TSettledCase> {
};

TEST_P(SettledMarketPLTest, GrossAndNetFromTheResults)
{
    const TSettledCase& c = GetParam();
    TTestMarketParts market;
    Fill(market, c.Market);

    // As in the range test, a value that no row expects shows up results that were not set.
    double gross = -999;
    double net = -999;
    ASSERT_EQ(CalcSettledMarketPL(market.Parts(), gross, net), c.Available);
    if (!c.Available)
        return;
    EXPECT_NEAR(gross, c.Gross, Tolerance);
    EXPECT_NEAR(net, c.Net, Tolerance);
}

// Selections get the ids 1, 2, 3 and so on in the order of the statuses, so a bet on selection 3
// settles by the third status.
TMarketSetup Closed(int winners, std::vector<TRunnerStatus> statuses, std::vector<TTestBet> bets,
                    double eachWayDivisor = 0)
{
    TMarketSetup setup;
    setup.Winners = winners;
    setup.EachWayDivisor = eachWayDivisor;
    // Has to come before statuses is moved from below, as its size decides how many selections
    // there are.
    for (std::size_t i = 0; i < statuses.size(); ++i)
        setup.Selections.emplace_back(static_cast<qint32>(i + 1), 0.0);
    setup.Statuses = std::move(statuses);
    setup.Matched = std::move(bets);
    setup.Status = QStringLiteral("CLOSED");
    return setup;
}

// Commission is taken from the market's total, not from each winning bet: dead_heat_of_two_mixed
// has a winning back of +15 but ends at -1, so net equals gross. In one_winner the back wins 20
// and the lay of a loser keeps 10, and 30 less 5 % is 28.5. In each_way the three bets bring 100,
// 10 and -20, which makes 90 gross and 85.5 net.
INSTANTIATE_TEST_SUITE_P(
    Markets, SettledMarketPLTest,
    ::testing::Values(
        TSettledCase{"one_winner",
                     Closed(1, {rsWinner, rsLoser, rsLoser}, {{1, btBack, 3, 10}, {2, btLay, 4, 10}}),
                     true, 30, 28.5},
        TSettledCase{"one_winner_losing_bets",
                     Closed(1, {rsLoser, rsWinner, rsLoser}, {{1, btBack, 3, 10}, {2, btLay, 4, 10}}),
                     true, -40, -40},
        // 10 / 2 x 4 - 5.
        TSettledCase{"dead_heat_of_two", Closed(1, {rsWinner, rsWinner, rsLoser}, {{1, btBack, 5, 10}}),
                     true, 15, 14.25},
        // +15 on the back; the lay of 6 at 4 pays 3 x 3 and keeps 3; -10.
        TSettledCase{"dead_heat_of_two_mixed",
                     Closed(1, {rsWinner, rsWinner, rsLoser},
                            {{1, btBack, 5, 10}, {2, btLay, 4, 6}, {3, btBack, 8, 10}}),
                     true, -1, -1},
        // 9 / 3 x 3 - 6 on the back, +5 on the lay of a loser.
        TSettledCase{"dead_heat_of_three",
                     Closed(1, {rsWinner, rsWinner, rsWinner, rsLoser},
                            {{1, btBack, 4, 9}, {4, btLay, 2, 5}}),
                     true, 8, 7.6},
        TSettledCase{"two_winners",
                     Closed(2, {rsWinner, rsWinner, rsLoser, rsLoser},
                            {{1, btBack, 2, 10}, {3, btLay, 3, 10}, {2, btBack, 4, 5}}),
                     true, 35, 33.25},
        TSettledCase{"each_way",
                     Closed(3, {rsWinner, rsPlaced, rsLoser},
                            {{1, btBack, 9, 10}, {2, btBack, 9, 10}, {3, btBack, 5, 10}}, 4),
                     true, 90, 85.5},
        TSettledCase{"without_matched_bets", Closed(1, {rsWinner, rsLoser}, {}), true, 0, 0},
        TSettledCase{"open_market",
                     [] {
                         TMarketSetup setup = Closed(1, {rsWinner, rsLoser}, {{1, btBack, 3, 10}});
                         // Only the status differs from a market that can be settled, so the
                         // results alone must not be enough.
                         setup.Status = QStringLiteral("OPEN");
                         return setup;
                     }(),
                     false},
        TSettledCase{"asian_handicap",
                     [] {
                         TMarketSetup setup = Closed(1, {rsWinner, rsLoser}, {{1, btBack, 3, 10}});
                         // Closed and with results, so the betting type is the only reason why no
                         // amount is available.
                         setup.BettingType = mtAHDouble;
                         return setup;
                     }(),
                     false}),
    [](const auto& row) { return row.param.Name; });

// The stake is divided by the number of winners; one share settles at the full odds and the other
// shares lose. The winners' ids come from the caller, so ids without bets still count in the
// division.
TEST(DeadHeatTest, SettlesOnTheStakeSharedByTheWinners)
{
    TSingleBets bets;
    TSingleBet* back = bets.Add();
    back->SetContenderId(1);
    back->SetBidType(btBack);
    back->SetOdds(5);
    back->SetStake(10);
    TSingleBet* lay = bets.Add();
    lay->SetContenderId(2);
    lay->SetBidType(btLay);
    lay->SetOdds(3);
    lay->SetStake(10);

    // Runner 1 wins alone: the back of 10 at 5 wins 40, and the lay on runner 2 keeps its stake of
    // 10.
    EXPECT_NEAR(CalcDeadHeatPL({1}, bets), 40 + 10, Tolerance);
    // Half of each stake wins. The back makes 5 x 4 - 5 = 15, the lay keeps 5 and pays 5 x 2,
    // which is -5.
    EXPECT_NEAR(CalcDeadHeatPL({1, 2}, bets), 15 - 5, Tolerance);
    // A quarter of each stake wins, although runners 3 and 4 have no bets: 2.5 on the back and 2.5
    // on the lay.
    EXPECT_NEAR(CalcDeadHeatPL({1, 2, 3, 4}, bets), (2.5 * 4 - 7.5) + (7.5 - 2.5 * 2), Tolerance);
    // Without winners there is no number to divide the stake by, so the call has to throw. The
    // line after it is reached only if it returned.
    try {
        CalcDeadHeatPL({}, bets);
        ADD_FAILURE() << "no exception without winners";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("DeadHeatWinners must be >= 1"));
    }
}

// ---- Per-selection P/L ----------------------------------------------------

TEST_F(MarketPLTest, SelectionsGetTheirOwnBetsAndTheMarketOutcome)
{
    TTestMarketParts market;
    Fill(market, {mtOdds, 1, 0, Runners({1, 2, 3}), {{1, btBack, 3, 10}, {2, btLay, 4, 10}}});

    const TContenderList selections = CloneSelectionsWithPL(market.Parts());
    // Asserted rather than expected, because the loop below indexes three elements.
    ASSERT_EQ(selections.size(), 3u);
    struct TExpected {
        double PLIfWin, PLIfLose, ProfitLoss;
    };
    // PLIfWin and PLIfLose come from the runner's own bets, ProfitLoss from all bets if that
    // runner wins. For runner 1 that is 20 from its back plus 10 from the lay on runner 2; for
    // runner 2 it is -30 - 10. Runner 3 has no bets, and -10 + 10 cancel out.
    const TExpected expected[] = {{20, -10, 30}, {-30, 10, -40}, {0, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* selection = dynamic_cast<const TContender*>(selections[i].get());
        ASSERT_NE(selection, nullptr);
        EXPECT_NEAR(selection->PLIfWin(), expected[i].PLIfWin, Tolerance) << i;
        EXPECT_NEAR(selection->PLIfLose(), expected[i].PLIfLose, Tolerance) << i;
        EXPECT_NEAR(selection->ProfitLoss(), expected[i].ProfitLoss, Tolerance) << i;
        EXPECT_EQ(selection->PLIfPlace(), 0) << i;
    }
    // The market's own selections are left alone.
    auto live = market.FSelections.ReadLocked();
    EXPECT_EQ(dynamic_cast<const TContender*>((*live)[0].get())->PLIfWin(), 0);
}

TEST_F(MarketPLTest, SelectionsInAPlaceMarketKeepNoMarketOutcome)
{
    TTestMarketParts market;
    // Each way at a quarter puts 10 on the win at 9 and 10 on the place at 1 + 8 / 4 = 3. Winning
    // brings 80 + 20, a place -10 + 20, and losing costs both stakes.
    Fill(market, {mtOdds, 3, 4, Runners({1, 2}), {{1, btBack, 9, 10}}});

    const TContenderList selections = CloneSelectionsWithPL(market.Parts());
    const auto* first = dynamic_cast<const TContender*>(selections[0].get());
    EXPECT_NEAR(first->PLIfWin(), 100, Tolerance);
    EXPECT_NEAR(first->PLIfPlace(), 10, Tolerance);
    EXPECT_NEAR(first->PLIfLose(), -20, Tolerance);
    // With three places the winner alone does not fix the result of the other bets, so ProfitLoss
    // stays exactly 0.
    EXPECT_EQ(first->ProfitLoss(), 0);
    EXPECT_EQ(dynamic_cast<const TContender*>(selections[1].get())->ProfitLoss(), 0);
}

TEST_F(MarketPLTest, WinLoseCountsTheOtherSideOfATwoRunnerMarket)
{
    struct TCase {
        std::vector<qint32> Runners;
        qint32 Selection;
        double IfWin;
        double IfLose;
    };
    // With two runners and one winner, runner 2 losing means that runner 1 has won, so its back
    // bet of 10 at 3 counts with the signs turned: -10 if runner 2 wins and 20 if it loses. With
    // three runners a loss of runner 2 does not say who won.
    const TCase cases[] = {
        {{1, 2}, 2, -10, 20},   // the other runner's back bet is our loss
        {{1, 2}, 1, 20, -10},   // our own bet
        {{1, 2, 3}, 2, 0, 0},   // three runners: only own bets
        {{1, 2, 3}, 1, 20, -10},
    };
    for (const TCase& c : cases) {
        TTestMarketParts market;
        market.SetOddsMarket(1);
        for (qint32 id : c.Runners)
            market.AddSelection(id);
        market.AddMatchedBet(1, btBack, 3, 10);
        const TBetPL pl = CalcSelectionWinLosePL(market.Parts(), c.Selection, 0);
        EXPECT_NEAR(pl.PLIfWin, c.IfWin, Tolerance) << c.Runners.size() << " runners, " << c.Selection;
        EXPECT_NEAR(pl.PLIfLose, c.IfLose, Tolerance) << c.Runners.size() << " runners, " << c.Selection;
    }
}

TEST_F(MarketPLTest, BetsCountOnlyForTheirSelectionAndHandicap)
{
    TTestMarketParts market;
    market.SetOddsMarket(1);
    // Both selections have the id 1, so only the handicap tells their bets apart.
    market.AddSelection(1, 0.5);
    market.AddSelection(1, -0.5);
    market.AddMatchedBet(1, btBack, 2, 10, 0.5);
    market.AddMatchedBet(1, btLay, 3, 4, -0.5);

    const TBetPL plus = CalcSelectionBetsPL(market.Parts(), 1, 0.5);
    EXPECT_NEAR(plus.PLIfWin, 10, Tolerance);
    EXPECT_NEAR(plus.PLIfLose, -10, Tolerance);
    // The lay of 4 at 3 costs 4 x 2 = 8 if the selection wins and keeps 4 if it loses.
    const TBetPL minus = CalcSelectionBetsPL(market.Parts(), 1, -0.5);
    EXPECT_NEAR(minus.PLIfWin, -8, Tolerance);
    EXPECT_NEAR(minus.PLIfLose, 4, Tolerance);
    // A selection that is not in the market yields zeros and not an error.
    const TBetPL none = CalcSelectionBetsPL(market.Parts(), 2, 0);
    EXPECT_EQ(none.PLIfWin, 0);
    EXPECT_EQ(none.PLIfLose, 0);
}

TEST_F(MarketPLTest, EachWayPLWithAndWithoutAPlaceDivisor)
{
    struct TCase {
        double Divisor;
        TEachWayBetPL Expected;
    };
    // Back 10 at 9: each way at a quarter wins 100, placed 10, loses 20; a
    // win-only bet placed but not winning is lost.
    const TCase cases[] = {{4, {100, 10, -20}}, {0, {80, -10, -10}}};
    // The two passes differ only in the divisor; three winners alone do not make a bet each way.
    for (const TCase& c : cases) {
        TTestMarketParts market;
        market.SetOddsMarket(3, 5, false, c.Divisor);
        market.AddSelection(1);
        market.AddMatchedBet(1, btBack, 9, 10);
        const TEachWayBetPL pl = CalcSelectionEachWayPL(market.Parts(), 1, 0);
        EXPECT_NEAR(pl.PLIfWin, c.Expected.PLIfWin, Tolerance) << c.Divisor;
        EXPECT_NEAR(pl.PLIfPlaced, c.Expected.PLIfPlaced, Tolerance) << c.Divisor;
        EXPECT_NEAR(pl.PLIfLose, c.Expected.PLIfLose, Tolerance) << c.Divisor;
    }
}

TEST(MarketPLWithoutWalletTest, DiscountErrorsReachTheCallerOnlyWhereADiscountApplies)
{
    // With no wallet at all, every attempt to look up a discount shows as an exception.
    SetUKWallet(nullptr);
    for (const bool discountAllowed : {false, true}) {
        TTestMarketParts market;
        market.SetOddsMarket(1, 5, discountAllowed);
        // Settling needs a closed market, and the range is still available for one, so a single
        // market serves both calculations.
        market.ChangeHeader([](TMarketInfo& info) { info.SetMarketStatus(QStringLiteral("CLOSED")); });
        market.AddSelection(1, 0, rsWinner);
        market.AddSelection(2, 0, rsLoser);
        market.AddMatchedBet(1, btBack, 3, 10);

        double worst = 0;
        double best = 0;
        // The gross range needs no commission and therefore no wallet, whether or not a discount
        // is allowed.
        EXPECT_TRUE(CalcMarketPLRange(market.Parts(), false, worst, best));
        double gross = 0;
        double net = 0;
        if (!discountAllowed) {
            EXPECT_TRUE(CalcMarketPLRange(market.Parts(), true, worst, best));
            EXPECT_NEAR(best, 19, Tolerance);
            EXPECT_TRUE(CalcSettledMarketPL(market.Parts(), gross, net));
            EXPECT_NEAR(net, 19, Tolerance);
            continue;
        }
        // A throw leaves the try block, so each calculation gets a pass of its own; in one block
        // the second would never run.
        for (int step = 0; step < 2; ++step) {
            try {
                if (step == 0)
                    CalcMarketPLRange(market.Parts(), true, worst, best);
                else
                    CalcSettledMarketPL(market.Parts(), gross, net);
                ADD_FAILURE() << "no exception in step " << step;
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message(), QStringLiteral("UKWallet is unassigned!"));
            }
        }
    }
    // This test has no fixture to restore the wallet. The checks above are EXPECT and not ASSERT,
    // so a mismatch does not return early and skip this line.
    SetUKWallet(std::make_shared<TExchangeWallet>(1));
}

} // namespace
