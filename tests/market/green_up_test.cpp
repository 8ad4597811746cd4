/*
 * Checks the calculation of bets that level a position, from single formulas up to whole markets.
 * The first tests cover stake, price, minimum stake and score parsing on their own. The later ones
 * build a market, run the calculator on it and compare its bets and market figure with hand-worked
 * numbers or with an independent enumeration of outcomes. Options and live scores reach the
 * calculator through global sources, so the tests that change them do it through scope objects
 * that restore the defaults, even when an assertion ends the test early.
 */
#include <market/green_up.h>

#include "account_fixture.h"
#include "market_parts_fixture.h"

#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/collection.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Options and live scores for one test; both back to their defaults after.
class TGreenUpSourcesScope {
public:
    // The options are captured by value, so the source does not depend on the caller's object.
    // With no second argument an empty function is installed as the live score source.
    explicit TGreenUpSourcesScope(TGreenUpOptions options,
                                  std::function<bool(qint32, int&, int&)> liveScore = {})
    {
        SetGreenUpOptionsSource([options] { return options; });
        SetGreenUpLiveScoreSource(std::move(liveScore));
    }
    // Empty functions bring back the built-in sources, which the test of the program's own options
    // relies on.
    ~TGreenUpSourcesScope()
    {
        SetGreenUpOptionsSource({});
        SetGreenUpLiveScoreSource({});
    }
    // A copy would reset the sources when it is destroyed, while the other object is still meant
    // to be in force.
    TGreenUpSourcesScope(const TGreenUpSourcesScope&) = delete;
    TGreenUpSourcesScope& operator=(const TGreenUpSourcesScope&) = delete;
};

// A price of 0 leaves that side of the ladder empty, which is how the tables below express that
// nothing is on offer.
void SetPrices(TContender* selection, double back, double lay, double amount = 100)
{
    if (back > 0)
        selection->SetBackAmount(back, amount);
    if (lay > 0)
        selection->SetLayAmount(lay, amount);
}

// The place figure matters to each-way markets only, so other tests leave it at 0.
void SetPosition(TContender* selection, double winPL, double losePL, double placePL = 0)
{
    selection->SetPLIfWin(winPL);
    selection->SetPLIfLose(losePL);
    selection->SetPLIfPlace(placePL);
}

// A missing entry is recorded as a failure but does not stop the test; the caller then goes on
// with a default info.
TSelectionGreenUpInfo InfoOf(const TGreenUpCalc& calc, qint32 selectionId, double handicap = 0)
{
    TSelectionGreenUpInfo info;
    EXPECT_TRUE(calc.FindSelectionGreenUpInfo(selectionId, handicap, info)) << selectionId;
    return info;
}

// Profit or loss of one selection for each result it can have. Plain markets have no placed result
// and leave Place at 0.
struct TPosition {
    double Win;
    double Place;
    double Lose;
};

// The worst outcome over every choice of winner and placed selections: one
// winner and `winners - 1` placed (each-way), or `winners` winners (plain).
double WorstByEnumeration(const std::vector<TPosition>& positions, int winners, bool eachWay)
{
    const size_t count = positions.size();
    double worst = INFINITY;
    // Each bit of the mask says whether that selection is among the winners or placed. All subsets
    // are visited and those of the wrong size are skipped, so the cost doubles with each
    // selection; fine for the three or four used here.
    for (unsigned mask = 0; mask < (1u << count); ++mask) {
        // In a plain market all members of the set win alike, so one pass is enough. In an
        // each-way market each member takes a turn as the winner: four selections with three
        // places give 4 sets x 3 winners = 12 outcomes.
        for (size_t winner = 0; winner < (eachWay ? count : 1); ++winner) {
            if (eachWay && (!(mask & (1u << winner)) ))
                continue;
            // With fewer selections than winners, all of them are in the set.
            if (__builtin_popcount(mask) != std::min<int>(winners, static_cast<int>(count)))
                continue;
            double sum = 0;
            for (size_t i = 0; i < count; ++i) {
                const bool in = mask & (1u << i);
                if (!in)
                    sum += positions[i].Lose;
                else if (!eachWay || i == winner)
                    sum += positions[i].Win;
                else
                    sum += positions[i].Place;
            }
            worst = std::min(worst, sum);
        }
    }
    return worst;
}

} // namespace

// The stake is the gap between win and lose divided by the odds, rounded to cents. Lay at 3: 20 /
// 3 = 6.667, and 6.67 would give -3.34 on a win against -3.33 on a loss, so 6.66 is taken. Back at
// 2.2: 20 / 2.2 = 9.0909 stays 9.09.
TEST(GreenUpTest, SingleSelectionBets)
{
    struct Case {
        const char* name;
        double win, lose, odds;
        bool ok;
        TBidType side;
        double stake;
    };
    const Case cases[] = {
        {"lay at 2: exact cents", 10, -10, 2.0, true, btLay, 10.00},
        {"lay at 3: nearest cent would leave the win side worse", 10, -10, 3.0, true, btLay, 6.66},
        {"back at 3: rounded up", -10, 10, 3.0, true, btBack, 6.67},
        {"back at 2.2: nearest cent kept", -10, 10, 2.2, true, btBack, 9.09},
        {"already green", 10, 9.995, 2.0, false, btBack, 0},
        {"price 1", 10, -10, 1.0, false, btBack, 0},
        {"price 1001", 10, -10, 1001.0, false, btBack, 0},
        {"price 1000", 10, -10, 1000.0, true, btLay, 0.02},
        {"a stake below a cent", 0.01, 0.0, 1000.0, false, btBack, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No real stake is negative, so -1 still being there afterwards shows that a refused
        // calculation left the output alone.
        double stake = -1;
        TBidType side = btBack;
        ASSERT_EQ(CalcGreenUpBet(stake, side, c.win, c.lose, c.odds), c.ok);
        if (!c.ok) {
            EXPECT_EQ(stake, -1);
            continue;
        }
        EXPECT_EQ(side, c.side);
        EXPECT_NEAR(stake, c.stake, 1e-9);
    }

    double stake = 0;
    TBidType side = btBack;
    ASSERT_TRUE(CalcGreenUpBet(stake, side, 10, -10, 2.0));
    // A lay of 10 at 2 turns 10 and -10 into 0 and 0.
    EXPECT_NEAR(CalcWorstPLAfterBet(side, 10, -10, 2.0, stake), 0, 1e-9);
    ASSERT_TRUE(CalcGreenUpBet(stake, side, 10, -10, 3.0));
    // A lay of 6.66 at 3 leaves 10 - 13.32 = -3.32 on a win and -10 + 6.66 = -3.34 on a loss; the
    // lower one is reported.
    EXPECT_NEAR(CalcWorstPLAfterBet(side, 10, -10, 3.0, stake), -3.34, 1e-9);
}

// A lay at 5 with divisor 4 costs 4 + 1 = 5 per unit of stake on a win and earns 2 on a loss, so
// each unit closes the gap of 30 by 7.
TEST(GreenUpTest, EachWayBetLevelsWinAndLose)
{
    double stake = 0;
    TBidType side = btBack;
    ASSERT_TRUE(CalcEachWayGreenUpBet(stake, side, 20, -10, 5.0, 4));
    EXPECT_EQ(side, btLay);
    EXPECT_NEAR(stake, 4.29, 1e-9); // 30 / (1 + 5 + 1)
    const TEachWayBetPL pl = CalcEachWayBetPL(side, 5.0, stake, 4);
    // Rounding the stake to 4.29 leaves 20 - 21.45 = -1.45 against -10 + 8.58 = -1.42, hence the
    // wide tolerance.
    EXPECT_NEAR(20 + pl.PLIfWin, -10 + pl.PLIfLose, 0.1);
    EXPECT_NEAR(CalcWorstEachWayPLAfterBet(side, 20, 5, -10, 4, 5.0, stake),
                std::min({20 + pl.PLIfWin, 5 + pl.PLIfPlaced, -10 + pl.PLIfLose}), 1e-12);
    // A divisor of 0 cannot give place odds, so no bet is calculated.
    EXPECT_FALSE(CalcEachWayGreenUpBet(stake, side, 20, -10, 5.0, 0));
}

TEST(GreenUpTest, GreenUpOdds)
{
    struct Case {
        const char* name;
        TGreeningUpPrice kind;
        bool fixedStep;
        double back, lay;
        TBidType side;
        double odds;
    };
    const Case cases[] = {
        {"available lay", gpAvailable, false, 2.0, 2.04, btLay, 2.04},
        {"available lay without lays", gpAvailable, false, 2.0, 0, btLay, 2.02},
        {"available lay at the top", gpAvailable, false, 1000, 0, btLay, 1000},
        {"available back", gpAvailable, false, 2.0, 2.04, btBack, 2.0},
        {"available back without backs", gpAvailable, false, 0, 1.01, btBack, 1.01},
        {"best lay inside the spread", gpTheBestPossible, false, 990, 1000, btLay, 1000},
        {"best lay one tick above back", gpTheBestPossible, false, 2.0, 2.04, btLay, 2.02},
        {"best lay without backs", gpTheBestPossible, false, 0, 2.04, btLay, 2.04},
        {"best back at the bottom", gpTheBestPossible, false, 0, 1.01, btBack, 1.01},
        {"best back one tick below lay", gpTheBestPossible, false, 2.0, 2.04, btBack, 2.02},
        {"best back without lays", gpTheBestPossible, false, 2.0, 0, btBack, 2.0},
        {"fixed step", gpTheBestPossible, true, 3.0, 3.5, btLay, 3.01},
        {"nothing on offer", gpAvailable, false, 0, 0, btLay, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TContender selection;
        SetPrices(&selection, c.back, c.lay);
        // With a fixed step the 3.0 moves by 0.01 to 3.01 and ignores the tick size at that price.
        // With an empty ladder the result is 0.01, which is no price a bet can be made at.
        EXPECT_NEAR(GetGreenUpOdds(c.kind, c.fixedStep, selection, c.side), c.odds, 1e-9);
    }
}

TEST(GreenUpTest, CanPlaceGreenUpBet)
{
    // Sets a minimum stake of 2 for the life of the test. The first row meets it and passes even
    // on an empty ladder; the stakes of 1 in the other rows depend on the prices on offer.
    TAccountScope account(2, QStringLiteral("£"));
    struct Case {
        const char* name;
        TBidType side;
        double back, lay, stake;
        bool placeable;
    };
    const Case cases[] = {
        {"at the minimum", btBack, 0, 0, 2, true},
        {"small back with a back price", btBack, 2.0, 0, 1, true},
        {"small back only at 1000 back", btBack, 1000, 0, 1, false},
        {"small back with a lay at 1000", btBack, 0, 1000, 1, true},
        {"small back on an empty ladder", btBack, 0, 0, 1, false},
        {"small lay with a lay above 1.01", btLay, 0, 1.02, 1, true},
        {"small lay with a lay of 1.01 only", btLay, 0, 1.01, 1, false},
        {"small lay with a back price", btLay, 1.01, 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TContender selection;
        SetPrices(&selection, c.back, c.lay);
        // For a small back, a back price of 2.0 or a lay at 1000 is enough, but a lone back at
        // 1000 is not. Small lays mirror this at the other end, where a lone lay at 1.01 is not
        // enough.
        EXPECT_EQ(CanPlaceGreenUpBet(c.side, selection, c.stake), c.placeable);
    }
}

// A score is two whole, non-negative numbers around a dash, with spaces around the text allowed.
// Named outcomes and incomplete or fractional scores are refused.
TEST(GreenUpTest, ScoreNames)
{
    struct Case {
        const char* text;
        bool ok;
        int home, away;
    };
    const Case cases[] = {
        {"2 - 1", true, 2, 1}, {" 0-0 ", true, 0, 0}, {"10 - 3", true, 10, 3},
        {"Any Other Home Win", false, 0, 0}, {"1 -", false, 0, 0}, {"-1 - 2", false, 0, 0},
        {"1.5 - 2", false, 0, 0}, {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // -7 cannot come out of a parsed score, so it reveals whether a refused text wrote to the
        // output.
        int home = -7, away = -7;
        ASSERT_EQ(ParseScoreName(QString::fromUtf8(c.text), home, away), c.ok);
        if (c.ok) {
            EXPECT_EQ(home, c.home);
            EXPECT_EQ(away, c.away);
        } else {
            EXPECT_EQ(home, -7);
        }
    }
}

// The same market is changed step by step: one winner, several winners, an each-way divisor, then
// an Asian handicap. The divisor of 4 is still set in the last step, so the betting type takes
// precedence over it.
TEST(GreenUpTest, MarketKinds)
{
    TTestMarketParts market;
    market.SetOddsMarket(1);
    EXPECT_EQ(GetGreenUpMarketKind(market.Parts()), 0);
    market.SetOddsMarket(3);
    EXPECT_EQ(GetGreenUpMarketKind(market.Parts()), 1);
    market.SetOddsMarket(3, 5, false, 4);
    EXPECT_EQ(GetGreenUpMarketKind(market.Parts()), 2);
    market.ChangeHeader([](TMarketInfo& info) { info.SetBettingType(mtAHSingle); });
    EXPECT_EQ(GetGreenUpMarketKind(market.Parts()), 3);
}

// With two runners, laying one covers the same risk as backing the other, so only one of the two
// bets belongs in the market figure. Both are still calculated and listed.
TEST(GreenUpTest, TwoRunnerMarketChoosesTheBetterGreenUpAll)
{
    TAccountScope account(2, QStringLiteral("£"));
    TTestMarketParts market;
    market.SetOddsMarket(1);
    TContender* a = market.AddSelection(1);
    TContender* b = market.AddSelection(2);
    a->SetProfitLoss(10);
    b->SetProfitLoss(-10);
    SetPrices(a, 1.95, 2.0);
    SetPrices(b, 2.2, 2.3);

    TGreenUpCalc calc(market.Parts(), true);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    ASSERT_EQ(calc.SelectionGreenUpInfoCount(), 2);
    const auto layA = InfoOf(calc, 1);
    EXPECT_EQ(layA.GreenUpBet.BetType, btLay);
    EXPECT_NEAR(layA.GreenUpBet.Stake, 10, 1e-9);
    // Lay 10 at 2.0: 10 - 10 = 0 if A wins and -10 + 10 = 0 if B wins.
    EXPECT_NEAR(layA.FuturePL, 0, 1e-9);
    EXPECT_FALSE(layA.InGreenUpAll);
    const auto backB = InfoOf(calc, 2);
    EXPECT_EQ(backB.GreenUpBet.BetType, btBack);
    EXPECT_NEAR(backB.GreenUpBet.Odds, 2.2, 1e-9);
    EXPECT_NEAR(backB.GreenUpBet.Stake, 9.09, 1e-9);
    // Back 9.09 at 2.2: -10 + 10.908 = 0.908 if B wins and 10 - 9.09 = 0.91 if A wins. The lower
    // one counts, and it beats the 0 from laying A.
    EXPECT_NEAR(backB.FuturePL, 0.908, 1e-9);
    EXPECT_TRUE(backB.InGreenUpAll);
    ASSERT_TRUE(calc.MarketFuturePL().has_value());
    EXPECT_NEAR(*calc.MarketFuturePL(), 0.908, 1e-9);
    // Valid indexes are 0 and 1 here, so the count itself is already out of range.
    EXPECT_THROW(calc.GetSelectionGreenUpInfo(2), EListError);
}

// The minimum stake of 20 is above both calculated stakes, 10 on A and about 9.09 on B. A can
// still be placed because it has prices on offer, so it replaces the more profitable bet on B.
TEST(GreenUpTest, TwoRunnerMarketTakesThePlaceableBetWhenTheBetterIsNot)
{
    TAccountScope account(20, QStringLiteral("£"));
    TTestMarketParts market;
    market.SetOddsMarket(1);
    TContender* a = market.AddSelection(1);
    TContender* b = market.AddSelection(2);
    a->SetProfitLoss(10);
    b->SetProfitLoss(-10);
    SetPrices(a, 1.95, 2.0);
    // Nothing on offer on B: its better bet can only be priced by hand and,
    // being below the minimum stake, cannot be placed.
    TGreenUpCalc calc(market.Parts(), true);
    // Set before Calc, because B has no price of its own from which a bet could be calculated.
    calc.OverrideOdds(2, 2.2, 0);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    EXPECT_TRUE(InfoOf(calc, 1).InGreenUpAll);
    EXPECT_FALSE(InfoOf(calc, 1).Ignore);
    EXPECT_FALSE(InfoOf(calc, 2).InGreenUpAll);
    EXPECT_TRUE(InfoOf(calc, 2).Ignore);
    EXPECT_NEAR(*calc.MarketFuturePL(), 0, 1e-9);

    double odds = 0;
    // Overrides outlast a calculation and are dropped only on request.
    ASSERT_TRUE(calc.FindOverriddenOdds(2, 0, odds));
    EXPECT_EQ(odds, 2.2);
    calc.ClearOverriddenOdds();
    EXPECT_FALSE(calc.FindOverriddenOdds(2, 0, odds));
}

// Every selection gets its own bet here and all of them count together. The expected figure is
// rebuilt from the bets the calculator reports, so the test checks the combination of outcomes and
// not the stakes.
TEST(GreenUpTest, SeveralWinnersWorstCase)
{
    TAccountScope account(2, QStringLiteral("£"));
    TTestMarketParts market;
    market.SetOddsMarket(2);
    TContender* s1 = market.AddSelection(1);
    TContender* s2 = market.AddSelection(2);
    TContender* s3 = market.AddSelection(3);
    SetPosition(s1, 10, -5);
    SetPosition(s2, -5, 5);
    SetPosition(s3, 3, 1);
    SetPrices(s1, 2.9, 3.0);
    SetPrices(s2, 4.0, 4.2);
    SetPrices(s3, 5.0, 5.5);

    TGreenUpCalc calc(market.Parts(), true);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    ASSERT_EQ(calc.SelectionGreenUpInfoCount(), 3);
    std::vector<TPosition> after;
    for (int i = 0; i < 3; ++i) {
        const auto& info = calc.GetSelectionGreenUpInfo(i);
        EXPECT_TRUE(info.InGreenUpAll);
        const double win[] = {10, -5, 3};
        const double lose[] = {-5, 5, 1};
        const TBetPL pl = CalcBetPL(info.GreenUpBet.BetType, info.GreenUpBet.Odds, info.GreenUpBet.Stake);
        after.push_back({win[i] + pl.PLIfWin, 0, lose[i] + pl.PLIfLose});
    }
    ASSERT_TRUE(calc.MarketFuturePL().has_value());
    // The bets are a lay of 5 at 3.0, a back of 2.5 at 4.0 and a lay of 0.36 at 5.5. They leave 0,
    // 2.5 and 1.38 or 1.36, so the worst sum is 0 + 2.5 + 1.36 = 3.86, with selection 3 losing.
    EXPECT_NEAR(*calc.MarketFuturePL(), WorstByEnumeration(after, 2, false), 1e-9);

    // Selection 2's bet left out of the market figure: its old position counts.
    calc.IgnoreSelectionBetForPL(2, 0);
    // The repeated call must not switch the bet back on: the selection stays ignored, and a single
    // clear below undoes both calls.
    calc.IgnoreSelectionBetForPL(2, 0);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    // With -5 and 5 back in place the worst case has selections 1 and 2 winning: 0 - 5 + 1.36 =
    // -3.64.
    after[1] = {-5, 0, 5};
    EXPECT_NEAR(*calc.MarketFuturePL(), WorstByEnumeration(after, 2, false), 1e-9);
    // The market figure is worked out again by the Calc that follows, now with all three bets.
    calc.ClearSelectionBetsIgnoredForPL();
    ASSERT_TRUE(calc.Calc(gpAvailable));
    after[1].Win = -5 + CalcBetPL(InfoOf(calc, 2).GreenUpBet.BetType, InfoOf(calc, 2).GreenUpBet.Odds,
                                  InfoOf(calc, 2).GreenUpBet.Stake).PLIfWin;
    after[1].Lose = 5 + CalcBetPL(InfoOf(calc, 2).GreenUpBet.BetType, InfoOf(calc, 2).GreenUpBet.Odds,
                                  InfoOf(calc, 2).GreenUpBet.Stake).PLIfLose;
    EXPECT_NEAR(*calc.MarketFuturePL(), WorstByEnumeration(after, 2, false), 1e-9);
}

// One selection wins, two more are placed and the last loses, so the three P/L figures of each
// selection all take part in the worst case.
TEST(GreenUpTest, EachWayWorstCase)
{
    TAccountScope account(2, QStringLiteral("£"));
    TTestMarketParts market;
    market.SetOddsMarket(3, 5, false, 4);
    const double win[] = {20, -6, 0, 4};
    const double place[] = {5, -2, 0, 4};
    const double lose[] = {-10, 3, 0, -3};
    std::vector<TContender*> selections;
    for (int i = 0; i < 4; ++i) {
        TContender* s = market.AddSelection(i + 1);
        SetPosition(s, win[i], lose[i], place[i]);
        SetPrices(s, 4.8 + i, 5.0 + i);
        selections.push_back(s);
    }
    TGreenUpCalc calc(market.Parts(), true);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    EXPECT_EQ(calc.SelectionGreenUpInfoCount(), 3); // selection 3 is green already
    std::vector<TPosition> after;
    for (int i = 0; i < 4; ++i) {
        // Starts from the old position, which stands for a selection without a bet; selection 3
        // has 0 everywhere and nothing to level.
        TPosition position{win[i], place[i], lose[i]};
        TSelectionGreenUpInfo info;
        if (calc.FindSelectionGreenUpInfo(i + 1, 0, info)) {
            const TEachWayBetPL pl =
                CalcEachWayBetPL(info.GreenUpBet.BetType, info.GreenUpBet.Odds, info.GreenUpBet.Stake, 4);
            position = {win[i] + pl.PLIfWin, place[i] + pl.PLIfPlaced, lose[i] + pl.PLIfLose};
        }
        after.push_back(position);
    }
    ASSERT_TRUE(calc.MarketFuturePL().has_value());
    // Three winners in each-way terms mean one winner and two placed selections.
    EXPECT_NEAR(*calc.MarketFuturePL(), WorstByEnumeration(after, 3, true), 1e-9);
}

// The market figure comes from the matched bets here, so the bet of 10 at 2.0 is added to match
// the position of 10 and -10 set by hand on the same selection.
TEST(GreenUpTest, AsianHandicapThroughTheOutcomeTable)
{
    TAccountScope account(2, QStringLiteral("£"));
    TTestMarketParts market;
    market.ChangeHeader([](TMarketInfo& info) {
        info.SetBettingType(mtAHSingle);
        info.SetNumberOfWinners(1);
    });
    TContender* home = market.AddSelection(1, 0);
    market.AddSelection(2, 0);
    SetPosition(home, 10, -10);
    SetPrices(home, 1.85, 1.9);
    market.AddMatchedBet(1, btBack, 2.0, 10, 0);

    TGreenUpCalc calc(market.Parts(), true);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    const auto info = InfoOf(calc, 1);
    EXPECT_EQ(info.GreenUpBet.BetType, btLay);
    EXPECT_NEAR(info.GreenUpBet.Odds, 1.9, 1e-9);
    // 20 / 1.9 = 10.526: the nearest cent would leave the win side worse.
    EXPECT_NEAR(info.GreenUpBet.Stake, 10.52, 1e-9);
    // A single line has two outcomes: win 10 - 0.9 x 10.52, lose -10 + 10.52.
    ASSERT_TRUE(calc.MarketFuturePL().has_value());
    // A win leaves 10 - 9.468 = 0.532 and a loss leaves 0.52; the lower one is the figure.
    EXPECT_NEAR(*calc.MarketFuturePL(), 0.52, 1e-9);

    // The same calculator now meets a betting type it does not handle. It must return false and
    // also drop the 0.52 of the previous run, so that no old figure is shown for it.
    market.ChangeHeader([](TMarketInfo& header) { header.SetBettingType(mtLine); });
    EXPECT_FALSE(calc.Calc(gpAvailable));
    EXPECT_FALSE(calc.MarketFuturePL().has_value());
}

// An outcome can be ruled out by its back price or by the live score. The three parts below test
// the price alone, the score alone, and the switches that turn each of them off.
TEST(GreenUpTest, ImpossibleCorrectScoreOutcomesAreIgnored)
{
    TAccountScope account(2, QStringLiteral("£"));
    TTestMarketParts market;
    market.SetOddsMarket(1);
    market.ChangeHeader([](TMarketInfo& info) {
        info.SetEventTypeId(1);
        info.SetEventId(55);
        info.SetMarketType(QStringLiteral("CORRECT_SCORE"));
    });
    const char* names[] = {"0 - 0", "1 - 0", "0 - 1", "2 - 0"};
    for (int i = 0; i < 4; ++i) {
        TContender* s = market.AddSelection(i + 1, 0, rsActive, QString::fromLatin1(names[i]));
        SetPosition(s, 10, -2);
        // Only "1 - 0" has a loss as its market result, which makes it the worst outcome as long
        // as it is not ignored.
        s->SetProfitLoss(i == 1 ? -2 : 10);
        SetPrices(s, i == 3 ? 500 : 4, i == 3 ? 0 : 4.2);
    }

    // By price alone: "2 - 0" backed at 500 is beyond a threshold of 400.
    {
        // The options are, in order, whether to ignore impossible outcomes, the price threshold
        // and the use of live scores. No score source is given, so only the price can decide.
        TGreenUpSourcesScope sources({true, 400, true});
        TGreenUpCalc calc(market.Parts(), true);
        ASSERT_TRUE(calc.Calc(gpAvailable));
        EXPECT_TRUE(InfoOf(calc, 4).Ignore);
        EXPECT_FALSE(InfoOf(calc, 1).Ignore);
        // "2 - 0" is left out: its bet does not count and its outcome is
        // not among the worst; "1 - 0" (P/L -2) is the worst of the rest.
        double expected = -2;
        // Adds up the three bets that count for the outcome "1 - 0": its own bet wins and the
        // other two lose.
        for (int i = 1; i <= 3; ++i) {
            const auto bet = InfoOf(calc, i).GreenUpBet;
            const TBetPL pl = CalcBetPL(bet.BetType, bet.Odds, bet.Stake);
            expected += i == 2 ? pl.PLIfWin : pl.PLIfLose;
        }
        EXPECT_NEAR(*calc.MarketFuturePL(), expected, 1e-9);
    }
    // Live: 1 - 0 up in a running match rules out 0 - 0 and 0 - 1.
    market.ChangeHeader([](TMarketInfo& info) { info.SetInplayDelay(5); });
    // Answers for event 55 only, so a calculator asking about another event would get no score and
    // ignore nothing.
    const auto oneNil = [](qint32 eventId, int& h, int& a) {
        if (eventId != 55)
            return false;
        h = 1;
        a = 0;
        return true;
    };
    {
        // The threshold of 1000 lets the price of 500 pass, which leaves the score as the only
        // reason to ignore an outcome. "2 - 0" can still follow 1 - 0.
        TGreenUpSourcesScope sources({true, 1000, true}, oneNil);
        TGreenUpCalc calc(market.Parts(), true);
        ASSERT_TRUE(calc.Calc(gpAvailable));
        EXPECT_TRUE(InfoOf(calc, 1).Ignore);
        EXPECT_FALSE(InfoOf(calc, 2).Ignore);
        EXPECT_TRUE(InfoOf(calc, 3).Ignore);
        EXPECT_FALSE(InfoOf(calc, 4).Ignore);
    }
    // Live scores switched off, or impossible outcomes not ignored: nothing is.
    for (const TGreenUpOptions& options : {TGreenUpOptions{true, 1000, false}, TGreenUpOptions{false, 400, true}}) {
        // In the second case both the price of 500 and the score would rule outcomes out, but the
        // main switch is off.
        TGreenUpSourcesScope sources(options, oneNil);
        TGreenUpCalc calc(market.Parts(), true);
        ASSERT_TRUE(calc.Calc(gpAvailable));
        for (int i = 1; i <= 4; ++i)
            EXPECT_FALSE(InfoOf(calc, i).Ignore) << i;
    }
}

namespace {

// The program's options as one test sets them, back to their defaults after.
class TGreenUpAppOptionsScope {
public:
    // Writes to the program-wide options, so two of these must not overlap in time.
    TGreenUpAppOptionsScope(bool ignore, double threshold, bool useLiveScores)
    {
        AppOptions().SetGreenUpIgnoreImpossibleOutcomes(ignore);
        AppOptions().SetGreenUpMinBackOddsOfImpossibleOutcome(threshold);
        AppOptions().SetGreenUpUseLiveScores(useLiveScores);
    }
    // Frees the whole options object, so every option returns to its default and not only the
    // three set above.
    ~TGreenUpAppOptionsScope() { FreeAppOptions(); }
    // The destructor of a copy would free the options while the first scope is still in use.
    TGreenUpAppOptionsScope(const TGreenUpAppOptionsScope&) = delete;
    TGreenUpAppOptionsScope& operator=(const TGreenUpAppOptionsScope&) = delete;
};

} // namespace

// No source is installed, so the calculator reads the program's options and the soccer score list.
// This covers the path that the scope object of the other tests replaces.
TEST(GreenUpTest, ByDefaultTheProgramsOptionsAndTheSoccerFeedDecide)
{
    // A fixed time makes the age of a score exact: it cannot pass the validity limit while the
    // test runs.
    TManualClock clock(EncodeDateTime(2024, 6, 18, 20, 0, 0, 0));
    TScopedClock clockScope(clock);
    TAccountScope account(2, QStringLiteral("£"));
    TTestMarketParts market;
    market.SetOddsMarket(1);
    market.ChangeHeader([](TMarketInfo& info) {
        info.SetEventTypeId(1);
        info.SetEventId(77);
        info.SetMarketType(QStringLiteral("CORRECT_SCORE"));
        info.SetInplayDelay(5);
    });
    const char* names[] = {"0 - 0", "1 - 0", "1 - 1", "3 - 0"};
    for (int i = 0; i < 4; ++i) {
        TContender* s = market.AddSelection(i + 1, 0, rsActive, QString::fromLatin1(names[i]));
        SetPosition(s, 10, -2);
        SetPrices(s, i == 3 ? 600 : 4, i == 3 ? 0 : 4.2);
    }
    // Builds a new calculator each time, so every call sees the options and the score record as
    // they are at that moment.
    const auto ignored = [&market] {
        TGreenUpCalc calc(market.Parts(), true);
        EXPECT_TRUE(calc.Calc(gpAvailable));
        std::vector<bool> result;
        for (int i = 1; i <= 4; ++i)
            result.push_back(InfoOf(calc, i).Ignore);
        return result;
    };
    const std::vector<bool> none{false, false, false, false};

    // The feed tracks the event: 1 - 0, updated by the service a minute ago.
    ClearSSDataList(SoccerScoreList());
    AddSoccerScoreEvent(77);
    // The record has to be in the list already. The list stays locked until the lambda ends, which
    // keeps the pointer valid while the fields are written. Only status and time vary; the score
    // is 1 - 0 throughout.
    const auto setRecord = [](const QString& status, TDateTime updated) {
        auto items = SoccerScoreList().LockList();
        TSSData* record = FindScoreEvent(*items, 77);
        record->HomeTeamId = 10;
        record->HomeTeamName = QStringLiteral("Home");
        record->AwayTeamId = 20;
        record->AwayTeamName = QStringLiteral("Away");
        record->MatchStatus = status;
        record->HomeScore = 1;
        record->AwayScore = 0;
        record->ServerLastUpdated = updated;
    };
    const TDateTime now = Clock().Now();
    setRecord(QStringLiteral("2H"), now - OneMinute);

    struct TRow {
        bool Ignore;
        double Threshold;
        bool UseLiveScores;
        std::vector<bool> Expected;
    };
    const TRow rows[] = {
        // The options' defaults: a threshold of 1000, and the live 1 - 0 rules out 0 - 0.
        {true, 1000, true, {true, false, false, false}},
        // A threshold of 500 also rules out "3 - 0" backed at 600.
        {true, 500, true, {true, false, false, true}},
        {true, 500, false, {false, false, false, true}},
        {false, 500, true, none},
    };
    for (const TRow& row : rows) {
        // Lives for one row, so the options are back at their defaults before the next row and for
        // the checks after the loop.
        TGreenUpAppOptionsScope options(row.Ignore, row.Threshold, row.UseLiveScores);
        EXPECT_EQ(ignored(), row.Expected) << row.Threshold << " " << row.UseLiveScores;
    }

    // A score the service last updated six minutes ago is no longer valid.
    setRecord(QStringLiteral("2H"), now - 6 * OneMinute);
    // With the default threshold of 1000 the price of 600 rules nothing out either, so without a
    // valid score all four outcomes stay.
    EXPECT_EQ(ignored(), none);
    // A finished match's score stays valid.
    setRecord(QStringLiteral("FT"), now - 60 * OneMinute);
    // This record is an hour old, ten times the age refused above, so the status alone makes the
    // difference.
    EXPECT_EQ(ignored(), (std::vector<bool>{true, false, false, false}));
    // An event the feed does not track has no score.
    ClearSSDataList(SoccerScoreList());
    EXPECT_EQ(ignored(), none);
}

// The second constructor argument decides whether a best level with very little money on it is
// used. All other tests here pass true and get the first level whatever its amount.
TEST(GreenUpTest, WithoutAnExchangeClientThinBestLevelsAreSkipped)
{
    TAccountScope account(2, QStringLiteral("£"));
    TTestMarketParts market;
    market.SetOddsMarket(2);
    TContender* s = market.AddSelection(1);
    market.AddSelection(2);
    SetPosition(s, 10, -10);
    // Only 0.5 is on offer at the best lay of 2.0, far below the 10 a bet at that price needs,
    // while 2.1 has 50.
    s->SetLayAmount(2.0, 0.5);
    s->SetLayAmount(2.1, 50);
    {
        TGreenUpCalc calc(market.Parts(), true);
        ASSERT_TRUE(calc.Calc(gpAvailable));
        EXPECT_NEAR(InfoOf(calc, 1).GreenUpBet.Odds, 2.0, 1e-9);
    }
    TGreenUpCalc calc(market.Parts(), false);
    ASSERT_TRUE(calc.Calc(gpAvailable));
    // The level at 2.0 is passed over and the bet is priced at the next one.
    EXPECT_NEAR(InfoOf(calc, 1).GreenUpBet.Odds, 2.1, 1e-9);
}
