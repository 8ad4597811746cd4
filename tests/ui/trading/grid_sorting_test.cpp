/*
 * Checks the order in which the market grid sorts its runners and the favourite numbers it gives
 * them. Make and Card turn short value rows into contenders, the grid takes them over, and Sorted
 * sets field and order before calling SortItems and reading the names back. Expected orders are
 * written as one string of names, split at the spaces. Most sort keys are followed by the exchange
 * row as tie-break, so the results do not depend on the order in which rows were added. The
 * favourites tests read numbers by row, since numbering must not move anything.
 */
#include <model/contender.h>
#include <ui/trading/grid_sorting.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// A made-up runner: its name, its exchange row, and the prices it shows.
struct TRow {
    // The fields are filled by position, so their order here gives the meaning of each number in
    // the tests below. Trailing fields that are left out stay 0.
    const char* Name;
    int StartPos = 0;
    double Back = 0; // best back price, 0 for none
    double Lay = 0; // best lay price, 0 for none
    double LTP = 0;
    double Volume = 0;
    double Near = 0, Far = 0, Actual = 0;
    int DefPos = 0;
};

// Fills a given runner or a new plain one. Card uses the second parameter to put the same prices
// on a race-card runner.
std::unique_ptr<TContender> Make(const TRow& row, std::unique_ptr<TContender> runner = nullptr)
{
    if (!runner)
        runner = std::make_unique<TContender>();
    // The id follows from the row, so it is unique as long as the rows in one grid differ.
    runner->SetContenderId(row.StartPos + 100);
    runner->SetContenderName(QString::fromLatin1(row.Name));
    runner->SetStartPos(row.StartPos);
    runner->SetDefPos(row.DefPos);
    // Zero stands for no price, and then the setter is not called, which leaves the side as a new
    // contender has it.
    if (row.Back > 0)
        runner->SetBackAmount(row.Back, 50);
    if (row.Lay > 0)
        runner->SetLayAmount(row.Lay, 50);
    runner->SetLastPriceMatched(row.LTP);
    runner->SetTotalAmountMatched(row.Volume);
    runner->SetNearSP(row.Near);
    runner->SetFarSP(row.Far);
    runner->SetActualSP(row.Actual);
    return runner;
}

std::unique_ptr<TContender> Card(const TRow& row, const char* stall, const char* cloth, int days)
{
    // The race-card setters are reached through the derived type, so they are called before Make
    // takes the runner as a plain TContender.
    auto runner = std::make_unique<TExtContender>();
    runner->SetStallDraw(QString::fromLatin1(stall));
    runner->SetSaddleclothNumber(QString::fromLatin1(cloth));
    runner->SetDaysSinceLastRun(days);
    return Make(row, std::move(runner));
}

QStringList Names(const TMarketView& grid)
{
    QStringList names;
    for (int i = 0; i < grid.ItemCount(); ++i)
        names << grid.GetItem(i)->ContenderName();
    return names;
}

QStringList Sorted(TMarketView& grid, TSortField field, TSortOrder order)
{
    grid.SortField = field;
    grid.SortOrder = order;
    grid.SortItems();
    return Names(grid);
}

QStringList Words(const char* text)
{
    // Splitting at single spaces means that the test names must not contain any.
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

TEST(GridSorting, PricesVolumeAndRowOrders)
{
    TMarketView grid;
    // The last number is the default position, which differs from the exchange row for all four.
    // The insertion order d b c a matches none of the expected results, so a sort that did nothing
    // would fail.
    grid.AppendItem(Make({"d", 4, 0, 0, 0, 500, 0, 0, 0, 1}));
    grid.AppendItem(Make({"b", 2, 3.0, 3.1, 3.05, 900, 0, 0, 0, 3}));
    grid.AppendItem(Make({"c", 3, 3.0, 0, 0, 100, 0, 0, 0, 4}));
    grid.AppendItem(Make({"a", 1, 2.5, 2.52, 2.5, 900, 0, 0, 0, 2}));

    struct TCase {
        TSortField Field;
        TSortOrder Order;
        const char* Expected;
    };
    // For ascending back odds, d counts as 1.0 and a has 2.5, while b and c tie at 3.0 and go by
    // rows 2 and 3. Descending reverses the tie-break too, giving c before b. A last traded price
    // of 0 comes after the real ones going up. All cases reuse one grid, so each sort starts from
    // the previous result.
    const TCase cases[] = {
        {sfDefault, soAsc, "d a b c"},
        {sfDefault, soDesc, "c b a d"},
        {sfBetfairRow, soAsc, "a b c d"},
        {sfBetfairRow, soDesc, "d c b a"},
        // No back price counts as 1.0: before every real one.
        {sfBackOdds, soAsc, "d a b c"},
        {sfBackOdds, soDesc, "c b a d"},
        // No lay price counts as 1000.01: last going up, first going down.
        {sfLayOdds, soAsc, "a b c d"},
        {sfLayOdds, soDesc, "d c b a"},
        {sfLTP, soAsc, "a b c d"},
        {sfLTP, soDesc, "d c b a"},
        // Equal volumes fall back on the exchange row.
        {sfVolume, soAsc, "c d a b"},
        {sfVolume, soDesc, "b a d c"},
    };
    for (const TCase& test : cases)
        EXPECT_EQ(Sorted(grid, test.Field, test.Order), Words(test.Expected))
            << int(test.Field) << " " << int(test.Order);
}

TEST(GridSorting, PricesWithinATenthOfAPennyTieAndFallBackOnTheRow)
{
    TContender a;
    a.SetStartPos(2);
    a.SetBackAmount(3.0, 10);
    TContender b;
    b.SetStartPos(1);
    b.SetBackAmount(3.0005, 10);
    // The prices 3.0 and 3.0005 differ by 0.0005 and count as equal. On the raw numbers `a` would
    // come first; the positive result shows that rows 2 and 1 decided.
    EXPECT_GT(CompareContenders(sfBackOdds, soAsc, a, b), 0) << "equal prices: row 1 first";
    EXPECT_LT(CompareContenders(sfBackOdds, soDesc, a, b), 0);
    // A runner compared with itself must give 0, as a sort needs a consistent order.
    EXPECT_EQ(CompareContenders(sfBackOdds, soAsc, a, a), 0);
}

TEST(GridSorting, NamesCompareOrdinallyWithTheirCase)
{
    TMarketView grid;
    grid.AppendItem(Make({"apple", 1}));
    grid.AppendItem(Make({"Zed", 2}));
    grid.AppendItem(Make({"Apple", 3}));
    // By character code 'A' is 65, 'Z' 90 and 'a' 97, so a lower-case name follows all the
    // capitals.
    EXPECT_EQ(Sorted(grid, sfName, soAsc), Words("Apple Zed apple"));
    EXPECT_EQ(Sorted(grid, sfName, soDesc), Words("apple Zed Apple"));
}

TEST(GridSorting, StartingPricesFallBackAlongTheirChain)
{
    TMarketView grid;
    // near, far, actual
    grid.AppendItem(Make({"noneLate", 6}));
    // The last three numbers are near, far and actual price in that order, so this runner has only
    // the actual one.
    grid.AppendItem(Make({"actualOnly", 5, 0, 0, 0, 0, 0, 0, 4.0}));
    grid.AppendItem(Make({"farOnly", 4, 0, 0, 0, 0, 0, 7.0, 0}));
    grid.AppendItem(Make({"near5", 3, 0, 0, 0, 0, 5.0, 9.0, 0}));
    grid.AppendItem(Make({"near5far6", 2, 0, 0, 0, 0, 5.0, 6.0, 0}));
    // A price of 1.0 counts as absent, just like 0. This runner and noneLate therefore tie at each
    // step of the chain, and rows 1 and 6 separate them.
    grid.AppendItem(Make({"noneEarly", 1, 0, 0, 0, 0, 1.0, 1.0, 1.0}));
    // Near first: present before absent, then far decides the tie, then the
    // actual price, then the row.
    EXPECT_EQ(Sorted(grid, sfNearSP, soAsc),
        Words("near5far6 near5 farOnly actualOnly noneEarly noneLate"));
    // Descending is the exact mirror, so runners without any starting price move to the front.
    EXPECT_EQ(Sorted(grid, sfNearSP, soDesc),
        Words("noneLate noneEarly actualOnly farOnly near5 near5far6"));
    // Far first.
    EXPECT_EQ(Sorted(grid, sfFarSP, soAsc),
        Words("near5far6 farOnly near5 actualOnly noneEarly noneLate"));
}

TEST(GridSorting, RaceCardKeysReadAsIntegersAndPlainRunnersByRow)
{
    TMarketView grid;
    // The texts are stall draw, saddlecloth number and then the days as a number. They are chosen
    // so that comparing them as text would fail: "10" would come before "3", and "12" before "2".
    grid.AppendItem(Card({"s3", 1}, "3", "12", 30));
    grid.AppendItem(Card({"sX", 2}, "x", "2", 7));
    grid.AppendItem(Card({"s10", 3}, "10", "1", 30));
    grid.AppendItem(Card({"s0", 4}, "", "9a", 2));
    EXPECT_EQ(Sorted(grid, sfStallDraw, soAsc), Words("sX s0 s3 s10")) << "no number reads 0";
    // "9a" is not an integer and reads 0, not 9, which puts s0 before the cloth numbers 1, 2 and
    // 12.
    EXPECT_EQ(Sorted(grid, sfSaddleclothNr, soAsc), Words("s0 s10 sX s3")) << "numerically";
    // Two runners share 30 days, so s3 in row 1 precedes s10 in row 3.
    EXPECT_EQ(Sorted(grid, sfDaysSinceLR, soAsc), Words("s0 sX s3 s10"));
    EXPECT_EQ(Sorted(grid, sfDaysSinceLR, soDesc), Words("s10 s3 sX s0"));

    // A plain runner among race-card runners compares by its row only.
    const auto plain = Make({"plain", 2});
    const auto card = Card({"card", 3}, "1", "1", 1);
    // Rows 2 and 3 decide here, and the next line shows that the direction applies to this
    // fallback as well.
    EXPECT_LT(CompareContenders(sfStallDraw, soAsc, *plain, *card), 0);
    EXPECT_GT(CompareContenders(sfStallDraw, soDesc, *plain, *card), 0);
}

// ---------------------------------------------------------------------------
// Favourites

std::vector<int> FavNumbers(const TMarketView& grid)
{
    // -1 in this list means that the runner carries no favourite mark.
    std::vector<int> numbers;
    for (int i = 0; i < grid.ItemCount(); ++i)
        numbers.push_back(grid.GetItem(i)->FavNumber());
    return numbers;
}

TEST(GridFavourites, JointAndSingleNumbering)
{
    struct TCase {
        std::vector<double> Backs; // in row order; 0 for no price
        std::vector<int> Joint;
        std::vector<int> Single;
    };
    // In the first case 2.5 is number 0, both 3.0 share 1, and 6.0 gets 2, so a joint place uses
    // up one number. In single mode the numbering ends at the first tie: the two 3.0 get -1 and so
    // does the 6.0 behind them. The last case ties at the very front, which leaves nobody marked.
    const TCase cases[] = {
        {{2.5, 3.0, 3.0, 6.0}, {0, 1, 1, 2}, {0, -1, -1, -1}},
        // Rows in any order: numbered by price.
        {{6.0, 3.0, 2.5, 3.0}, {2, 1, 0, 1}, {-1, -1, 0, -1}},
        {{4.0, 2.5, 6.0}, {1, 0, 2}, {1, 0, 2}},
        // A runner nobody can back gets no mark; the shortest price is 0.
        {{0, 2.5, 4.0}, {-1, 0, 1}, {-1, 0, 1}},
        {{0, 0, 0}, {-1, -1, -1}, {-1, -1, -1}},
        // Prices within 0.001 are joint.
        {{3.0, 3.0004, 5.0}, {0, 0, 1}, {-1, -1, -1}},
    };
    for (const TCase& test : cases) {
        TMarketView grid;
        for (std::size_t i = 0; i < test.Backs.size(); ++i) {
            TRow row {"r", static_cast<int>(i) + 1, test.Backs[i]};
            grid.AppendItem(Make(row));
        }
        // Setting the mode renumbers without a call to UpdateFavNumbers. The second mode runs on
        // the same runners, so it must also overwrite marks left by the first.
        grid.SetShowJointCoFavs(true);
        EXPECT_EQ(FavNumbers(grid), test.Joint) << "joint, first price " << test.Backs[0];
        grid.SetShowJointCoFavs(false);
        EXPECT_EQ(FavNumbers(grid), test.Single) << "single, first price " << test.Backs[0];
        // The rows keep their order.
        EXPECT_EQ(grid.GetItem(0)->StartPos(), 1);
    }
}

TEST(GridFavourites, UpdateFollowsNewPrices)
{
    TMarketView grid;
    grid.AppendItem(Make({"a", 1, 2.0}));
    grid.AppendItem(Make({"b", 2, 5.0}));
    grid.SetShowJointCoFavs(true);
    EXPECT_EQ(FavNumbers(grid), (std::vector<int> {0, 1}));
    // An amount of 0 removes the price even though 2.0 is passed again. The marks are renewed by
    // the explicit update below, after which b moves up from 1 to 0.
    grid.GetItem(0)->SetBackAmount(2.0, 0); // the price goes
    grid.UpdateFavNumbers();
    EXPECT_EQ(FavNumbers(grid), (std::vector<int> {-1, 0}));
}

} // namespace
