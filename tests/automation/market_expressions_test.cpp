/*
 * Checks how market and selection expressions get their values, from runner prices and header
 * totals to user variables, sorting and tick functions. MakeMarket and SetHeader build the data.
 * TMarketExpr and TSelectionExpr register names, bind user variables and compile once, then refill
 * their records at each evaluation. Market functions read data registered for the running thread,
 * while selection names are plain variables. User variables sit in a store shared by the tests, so
 * the fixture empties it around each one.
 */
#include <automation/auto_market.h>
#include <automation/expression_evaluator.h>
#include <automation/market_expressions.h>
#include <automation/user_vars.h>
#include <market/market_helpers.h>
#include <model/betting_math.h>
#include <model/date_time.h>
#include <model/format_settings.h>
#include <tests/support/test_support.h>

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One runner of a test market; prices of 0 are left out.
struct TRunnerSetup {
    // The defaults let a case give just what it reads: {11, {3.0}} is runner 11 with one back
    // price of 3.0, an amount of 100 and no lay price.
    TRunnerSetup(qint32 id, std::vector<double> backs = {}, std::vector<double> lays = {}, double ltp = 0,
                double volume = 0, double nearSP = 0, double farSP = 0, double actualSP = 0,
                double backAmount = 100)
        : Id(id)
        , Backs(std::move(backs))
        , Lays(std::move(lays))
        , Ltp(ltp)
        , Volume(volume)
        , NearSP(nearSP)
        , FarSP(farSP)
        , ActualSP(actualSP)
        , BackAmount(backAmount)
    {
    }
    qint32 Id;
    std::vector<double> Backs;
    std::vector<double> Lays;
    double Ltp;
    double Volume;
    double NearSP;
    double FarSP;
    double ActualSP;
    double BackAmount;
};

std::shared_ptr<TAutoMarket> MakeMarket(const std::vector<TRunnerSetup>& runners, qint32 marketId = 123456)
{
    auto market = std::make_shared<TAutoMarket>(1, marketId);
    auto selections = market->Selections().WriteLocked();
    int position = 0;
    for (const TRunnerSetup& setup : runners) {
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(setup.Id);
        // Start positions count from 0 in the order of the setups. The sorting tests rely on them
        // to break ties.
        runner->SetStartPos(position++);
        // Each back price of a runner gets the same amount, and lay prices get a fixed 50, which
        // is what the LA1 and LA3 cases expect.
        for (double price : setup.Backs)
            runner->SetBackAmount(price, setup.BackAmount);
        for (double price : setup.Lays)
            runner->SetLayAmount(price, 50);
        runner->SetLastPriceMatched(setup.Ltp);
        runner->SetTotalAmountMatched(setup.Volume);
        runner->SetNearSP(setup.NearSP);
        runner->SetFarSP(setup.FarSP);
        runner->SetActualSP(setup.ActualSP);
        selections->push_back(std::move(runner));
    }
    return market;
}

void SetHeader(TReadOnlyMarket& market, qint32 eventTypeId, qint32 eventId, TDateTime start,
               const QString& eventName = QStringLiteral("Event"))
{
    auto info = market.MarketInfo().WriteLocked();
    info->SetEventTypeId(eventTypeId);
    info->SetEventTypeName(QStringLiteral("Sport"));
    info->SetEventId(eventId);
    info->SetEventName(eventName);
    info->SetMarketStartTime(start);
    info->SetMarketName(QStringLiteral("Match Odds"));
    // Tests that read market totals expect exactly these figures. They are short binary fractions,
    // so sums of them can be compared without a tolerance.
    info->SetTotalMatched(12345.5);
    info->SetNumberOfWinners(1);
    info->SetMarketPL(true, 7.5, 7.125);
}

// Five runners whose back prices run 3.0, 2.0, 5.0, 4.0, 6.0 in runner order.
std::vector<TRunnerSetup> FiveRunners()
{
    return {{11, {3.0}}, {12, {2.0}}, {13, {5.0}}, {14, {4.0}}, {15, {6.0}}};
}

// What an evaluation gave: its value or its error.
struct TResult {
    bool Failed = false;
    long double Value = 0;
    QString Error;
};

// Just Exception becomes a failed result. Anything else travels on to the test framework and fails
// the test there.
template <typename F>
TResult Outcome(F&& evaluate)
{
    TResult result;
    try {
        result.Value = evaluate();
    } catch (const Exception& e) {
        result.Failed = true;
        result.Error = e.Message();
    }
    return result;
}

// A compiled market expression with its records, used as a condition would.
class TMarketExpr {
public:
    TMarketExpr(TReadOnlyMarket* market, const QString& text, TSortBy sortBy = sbBetfairRow,
                TSortOrder sortOrder = soAsc)
        : FMarket(market)
        , FSortBy(sortBy)
        , FSortOrder(sortOrder)
    {
        // Order matters: built-in names come first, then the user variables named in the text, and
        // Compile last because it looks the names up. Errors here leave the constructor as
        // exceptions and do not become a TResult.
        AddMarketExprFuncs(FEvaluator, FData);
        AddUserVarsToEvaluator(market, FEvaluator, text, FVars);
        FEvaluator.Compile(text);
    }

    TResult Evaluate()
    {
        return Outcome([this] {
            // Both records are refreshed on each call, so a kept expression follows changes in
            // prices and variables without being compiled again.
            FillMarketExprData(FMarket, FSortBy, FSortOrder, FData);
            RefreshUserVarValues(FMarket, FVars);
            return EvaluateMarketExpr(FEvaluator, FData);
        });
    }

    // Holds what the last evaluation filled in, even if that evaluation failed afterwards. Tests
    // use it to look at single values or to register the data by hand.
    TMEVarData& Data() { return FData; }
    TCompiledEvaluator& Evaluator() { return FEvaluator; }

private:
    // Not owned: the market must outlive the expression.
    TReadOnlyMarket* FMarket;
    TSortBy FSortBy;
    TSortOrder FSortOrder;
    TCompiledEvaluator FEvaluator;
    TMEVarData FData;
    TUserVarData FVars;
};

// A compiled selection expression for the first selection of the market.
class TSelectionExpr {
public:
    TSelectionExpr(TReadOnlyMarket* market, const QString& text)
        : FMarket(market)
    {
        AddSelectionExprVars(FEvaluator, FData);
        AddUserVarsToEvaluator(market, FEvaluator, text, FVars);
        FEvaluator.Compile(text);
    }

    TResult Evaluate(int index = 0)
    {
        return Outcome([this, index] {
            // The clone belongs to this call, so the selection referred to below stays valid until
            // the record has been filled.
            TContenderList selections = CloneMarketSelections(FMarket);
            const auto& selection = static_cast<const TContender&>(*selections.at(std::size_t(index)));
            // The number of selections is passed separately because a single selection cannot tell
            // it; the expression reads it as N.
            FillSelectionExprData(FMarket, selection, int(selections.size()), FData);
            RefreshUserVarValues(FMarket, FVars);
            return FEvaluator.Evaluate();
        });
    }

    TSEVarData& Data() { return FData; }

private:
    TReadOnlyMarket* FMarket;
    TCompiledEvaluator FEvaluator;
    TSEVarData FData;
    TUserVarData FVars;
};

class MarketExpressions : public ::testing::Test {
protected:
    // Emptying before and after keeps variables from leaking in from an earlier test or out to a
    // later one.
    void SetUp() override { AppVarStore().ClearAll(); }
    void TearDown() override { AppVarStore().ClearAll(); }
};

// Puts the argument into the %1 of a message constant, so the tests follow the wording of the
// constants.
QString Msg(const char* text, const QString& arg)
{
    return QString::fromLatin1(text).arg(arg);
}

} // namespace

// ---- Selection values of both contexts ----------------------------------------

TEST_F(MarketExpressions, BackLevelsRunBestFirstAndAmountsAreWhole)
{
    auto market = MakeMarket({{1, {2.0, 2.02, 2.04}, {2.06}, 0, 0, 0, 0, 0, 12.99}, {2, {3.0}}});
    TSelectionExpr expr(market.get(), QStringLiteral("BO1"));
    // The record is filled during Evaluate, so this must run before the fields are read.
    ASSERT_FALSE(expr.Evaluate().Failed);
    EXPECT_EQ(expr.Data().FBO1, 2.04);
    EXPECT_EQ(expr.Data().FBO2, 2.02);
    EXPECT_EQ(expr.Data().FBO3, 2.0);
    // The amount 12.99 is cut, not rounded, to 12.
    EXPECT_EQ(expr.Data().FBA1, 12);
    EXPECT_EQ(expr.Data().FLO1, 2.06);
    EXPECT_EQ(expr.Data().FLO2, 0);
    EXPECT_EQ(expr.Data().FN, 2);

    // The factors keep the parts apart: 2.04 * 100 + 2.0 + 12 / 1000 = 206.012, so a mixed-up
    // level or amount changes the sum visibly.
    TMarketExpr marketExpr(market.get(), QStringLiteral("BO1(1) * 100 + BO3(1) + BA1(1) / 1000"));
    const TResult result = marketExpr.Evaluate();
    ASSERT_FALSE(result.Failed) << result.Error.toStdString();
    EXPECT_DOUBLE_EQ(double(result.Value), 204 + 2.0 + 0.012);
}

TEST_F(MarketExpressions, OneBackLevelLeavesTheOthersZero)
{
    auto market = MakeMarket({{1, {5.0}}});
    // Levels without a price count as 0, so the sum is just the first price and the expression
    // does not fail.
    TSelectionExpr expr(market.get(), QStringLiteral("BO1 + BO2 + BO3"));
    EXPECT_EQ(expr.Evaluate().Value, 5.0L);
    EXPECT_EQ(expr.Data().FBO2, 0);
    EXPECT_EQ(expr.Data().FBO3, 0);
    EXPECT_EQ(expr.Data().FBA2, 0);
}

TEST_F(MarketExpressions, MarketTotalsComeFromTheHeader)
{
    auto market = MakeMarket(FiveRunners());
    SetHeader(*market, 1, 99, EncodeDateTime(2026, 3, 3, 15, 0, 0, 0));
    // Each total has its own weight, so exchanging two of them changes the sum: 12345.5 + 5 *
    // 1000000 + 1 * 100000 + 7.5 * 10 + 7.125 = 5112427.625.
    const QString text = QStringLiteral("MV + N * 1000000 + P * 100000 + M_PL * 10 + M_NET_PL");
    const long double expected = 12345.5L + 5000000 + 100000 + 75 + 7.125L;
    TSelectionExpr selectionExpr(market.get(), text);
    EXPECT_EQ(selectionExpr.Evaluate().Value, expected);
    TMarketExpr marketExpr(market.get(), text);
    EXPECT_EQ(marketExpr.Evaluate().Value, expected);
}

TEST_F(MarketExpressions, SelectionValuesOfEveryName)
{
    // The prices, the volume and the starting prices all differ, so a name bound to the wrong
    // field shows up.
    auto market = MakeMarket({{1, {2.5}, {2.6, 2.7, 2.8}, 2.54, 321.0, 2.4, 2.3, 2.2}});
    struct TCase {
        const char* Name;
        double Expected;
    } cases[] = {
        {"LO1", 2.6}, {"LO2", 2.7}, {"LO3", 2.8}, {"LA1", 50}, {"LA3", 50}, {"NSP", 2.4},
        {"FSP", 2.3}, {"ASP", 2.2}, {"LTP", 2.54}, {"V", 321.0}, {"BA1", 100},
    };
    for (const TCase& c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        // The same name is a plain variable in the selection context and takes a position in the
        // market context, where (1) means the first runner.
        TSelectionExpr selectionExpr(market.get(), name);
        EXPECT_EQ(double(selectionExpr.Evaluate().Value), c.Expected) << c.Name;
        TMarketExpr marketExpr(market.get(), name + QStringLiteral("(1)"));
        EXPECT_EQ(double(marketExpr.Evaluate().Value), c.Expected) << c.Name;
    }
}

// ---- Positions in the market context ---------------------------------------------

TEST_F(MarketExpressions, PositionsAreRoundedAndChecked)
{
    auto market = MakeMarket(FiveRunners());
    // Halves round to the even neighbour: 4.5 reads position 4 and 1.5 position 2, while 0.5
    // becomes 0 and 5.5 becomes 6, both outside 1 to 5. The error names the rounded position. A
    // null Error marks a case that must succeed.
    struct TCase {
        const char* Text;
        const char* Error;
        double Value;
    } cases[] = {
        {"BO1(0)", "0", 0},       {"BO1(6)", "6", 0},     {"BO1(5.5)", "6", 0},
        {"BO1(4.5)", nullptr, 4.0}, {"BO1(0.5)", "0", 0},   {"BO1(1.5)", nullptr, 2.0},
        {"BO1(-1)", "-1", 0},     {"BO1(5)", nullptr, 6.0},
    };
    for (const TCase& c : cases) {
        TMarketExpr expr(market.get(), QString::fromLatin1(c.Text));
        const TResult result = expr.Evaluate();
        if (c.Error) {
            EXPECT_TRUE(result.Failed) << c.Text;
            EXPECT_EQ(result.Error, Msg(SIndexOutOfBound, QString::fromLatin1(c.Error))) << c.Text;
        } else {
            EXPECT_FALSE(result.Failed) << c.Text << ": " << result.Error.toStdString();
            EXPECT_EQ(double(result.Value), c.Value) << c.Text;
        }
    }
}

TEST_F(MarketExpressions, PositionsBeyondAnyIntegerAreOutOfBound)
{
    auto market = MakeMarket(FiveRunners());
    for (const char* text : {"BO1(1e300)", "BO1(-1e300)", "BO1(0/0)", "BO1(1/0)"}) {
        TMarketExpr expr(market.get(), QString::fromLatin1(text));
        const TResult result = expr.Evaluate();
        EXPECT_TRUE(result.Failed) << text;
        // Such values have no position to print, so just the frame of the message is checked and
        // the number in it is left open.
        EXPECT_TRUE(result.Error.startsWith(QStringLiteral("Index ("))) << result.Error.toStdString();
        EXPECT_TRUE(result.Error.endsWith(QStringLiteral(") is out of bound."))) << result.Error.toStdString();
    }
}

TEST_F(MarketExpressions, WithoutRegisteredDataTheFunctionsFail)
{
    auto market = MakeMarket(FiveRunners());
    TCompiledEvaluator evaluator;
    TMEVarData data;
    AddMarketExprFuncs(evaluator, data);
    evaluator.Compile(QStringLiteral("BO1(1)"));
    // Filling the record is not enough. EvaluateMarketExpr registers it for the thread, and the
    // plain Evaluate below skips that step.
    FillMarketExprData(market.get(), sbBetfairRow, soAsc, data);
    const TResult result = Outcome([&] { return evaluator.Evaluate(); });
    EXPECT_TRUE(result.Failed);
    EXPECT_EQ(result.Error, QString::fromLatin1(SFailedToGetMarketData));
}

TEST_F(MarketExpressions, TheThreadsDataIsClearedAlsoWhenTheEvaluationRaises)
{
    auto market = MakeMarket(FiveRunners());
    // Position 9 of five runners raises in the middle of the evaluation, after the data was
    // registered for the thread.
    TMarketExpr failing(market.get(), QStringLiteral("BO1(9)"));
    EXPECT_TRUE(failing.Evaluate().Failed);
    // Data left registered would let this bare evaluation read it.
    TCompiledEvaluator bare;
    TMEVarData unused;
    AddMarketExprFuncs(bare, unused);
    bare.Compile(QStringLiteral("BO1(1)"));
    EXPECT_EQ(Outcome([&] { return bare.Evaluate(); }).Error, QString::fromLatin1(SFailedToGetMarketData));

    // The bare evaluator was built with another record and still reads this one. Market functions
    // therefore take their selections from the thread's data, not from the record given at
    // registration.
    SetThreadMarketData(failing.Data());
    EXPECT_EQ(Outcome([&] { return bare.Evaluate(); }).Value, 3.0L);
    ClearThreadMarketData();
    // Once the data is cleared, the same compiled program fails again.
    EXPECT_TRUE(Outcome([&] { return bare.Evaluate(); }).Failed);
}

TEST_F(MarketExpressions, TwoThreadsOnTwoMarketsSeeTheirOwn)
{
    auto first = MakeMarket({{1, {2.0}}, {2, {3.0}}});
    auto second = MakeMarket({{1, {7.0}}, {2, {8.0}}, {3, {9.0}}});
    // Each thread writes just its own element and the arrays are read after both joins, so no lock
    // is needed.
    long double sums[2] = {0, 0};
    bool failed[2] = {false, false};
    auto work = [&](int index, TReadOnlyMarket* market) {
        // Adds the first and last back price: 2 + 3 = 5 in one market and 7 + 9 = 16 in the other.
        // Data shared between the threads would mix these.
        TMarketExpr expr(market, QStringLiteral("BO1(1) + BO1(N)"));
        for (int i = 0; i < 2000; ++i) {
            const TResult result = expr.Evaluate();
            if (result.Failed)
                failed[std::size_t(index)] = true;
            // Keeps the sum of the last round, whereas the failure flag above stays set from any
            // round.
            sums[std::size_t(index)] = result.Value;
        }
    };
    std::thread a(work, 0, first.get());
    std::thread b(work, 1, second.get());
    a.join();
    b.join();
    EXPECT_FALSE(failed[0]);
    EXPECT_FALSE(failed[1]);
    EXPECT_EQ(sums[0], 5.0L);
    EXPECT_EQ(sums[1], 16.0L);
}

// ---- Sorting ----------------------------------------------------------------------

TEST_F(MarketExpressions, EverySortKeyBothWays)
{
    // Runner order 1..5 is StartPos 0..4. Missing values: 4 has no back, no
    // lay and no last traded price; 5 has no starting prices; 2 and 3 tie.
    const std::vector<TRunnerSetup> runners = {
        {1, {3.0}, {3.1}, 3.05, 10, 3.2, 3.3, 0},
        {2, {2.0}, {2.02}, 2.0, 30, 2.5, 0, 0},
        {3, {2.0}, {2.02}, 2.0, 30, 2.5, 0, 0},
        {4, {}, {}, 0, 5, 4.0, 1.5, 0},
        {5, {6.0}, {6.2}, 6.0, 20, 0, 0, 0},
    };
    auto market = MakeMarket(runners);
    // Descending is the exact reverse of ascending, ties included: runners 2 and 3 are equal on
    // price and come as 3, 2. A sort that kept start position ascending for ties would fail here.
    struct TCase {
        TSortBy SortBy;
        std::vector<qint32> Asc;
        std::vector<qint32> Desc;
    } cases[] = {
        {sbBetfairRow, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
        // No back price counts as 1: first ascending.
        {sbBackOdds, {4, 2, 3, 1, 5}, {5, 1, 3, 2, 4}},
        // No lay price counts as 1000.01: last ascending.
        {sbLayOdds, {2, 3, 1, 5, 4}, {4, 5, 1, 3, 2}},
        {sbLTP, {2, 3, 1, 5, 4}, {4, 5, 1, 3, 2}},
        {sbTradedVolume, {4, 1, 5, 2, 3}, {3, 2, 5, 1, 4}},
        // Near SP first; 5 has none and comes after every priced one.
        {sbNearActualSP, {2, 3, 1, 4, 5}, {5, 4, 1, 3, 2}},
        // Far SP: 1 (3.3) and 4 (1.5) have one; the rest tie on none and
        // fall back to near SP, then start position.
        {sbFarActualSP, {4, 1, 2, 3, 5}, {5, 3, 2, 1, 4}},
    };
    for (const TCase& c : cases) {
        for (const TSortOrder order : {soAsc, soDesc}) {
            TMEVarData data;
            // Sorting happens while the record is filled, so no expression is needed: the order of
            // FSelections is the order that positions count in.
            FillMarketExprData(market.get(), c.SortBy, order, data);
            std::vector<qint32> ids;
            for (const TSelVarData& item : data.FSelections)
                ids.push_back(item.FSelectionId);
            EXPECT_EQ(ids, order == soAsc ? c.Asc : c.Desc) << "key " << int(c.SortBy) << " order " << int(order);
        }
    }
}

TEST_F(MarketExpressions, TheSortSharedWithOtherCallersOrdersPointerLists)
{
    auto market = MakeMarket(FiveRunners());
    TContenderList copy = ::CloneMarketSelections(market.get());
    // The list holds plain pointers into the copy, which must live as long as the list. Sorting
    // moves the pointers and leaves the copy as it is.
    std::vector<TContender*> list;
    for (auto& item : copy)
        list.push_back(static_cast<TContender*>(item.get()));
    SortSelections(list, sbBackOdds, soDesc);
    std::vector<qint32> ids;
    for (TContender* item : list)
        ids.push_back(item->ContenderId());
    // The back prices in this order are 6.0, 5.0, 4.0, 3.0 and 2.0.
    EXPECT_EQ(ids, (std::vector<qint32>{15, 13, 14, 11, 12}));
}

// ---- Utility functions ---------------------------------------------------------------

TEST_F(MarketExpressions, UtilityFunctions)
{
    auto market = MakeMarket(FiveRunners());
    struct TCase {
        const char* Text;
        long double Value;
        bool MarketOnly;
    } cases[] = {
        {"Offset(2.0, 1)", 2.02L, false},
        {"Offset(2.0, -1)", 1.99L, false},
        {"Offset(2.0, 0)", 2.0L, false},
        {"Offset(2.0, 1.5)", 2.04L, false},
        {"Offset(2.0, 0.5)", 2.0L, false},
        {"GOP(3.0, 2)", 3.1L, true},
        {"I(-2.7)", -2.0L, false},
        {"R(2.5)", 2.0L, false},
        {"R(3.5)", 4.0L, false},
        {"R(-2.5)", -2.0L, false},
        {"Power(2, 10)", 1024.0L, false},
        {"Sqrt(16)", 4.0L, false},
        {"Min(2, 3) + Max(2, 3)", 5.0L, false},
        {"Exp(0)", 1.0L, false},
    };
    for (const TCase& c : cases) {
        const QString text = QString::fromLatin1(c.Text);
        TMarketExpr marketExpr(market.get(), text);
        const TResult result = marketExpr.Evaluate();
        EXPECT_FALSE(result.Failed) << c.Text << result.Error.toStdString();
        // Both sides are narrowed to double, because a long double result can differ from the
        // literal in its last digits.
        EXPECT_EQ(double(result.Value), double(c.Value)) << c.Text;
        if (!c.MarketOnly) {
            TSelectionExpr selectionExpr(market.get(), text);
            EXPECT_EQ(double(selectionExpr.Evaluate().Value), double(c.Value)) << c.Text;
        }
    }
    // Offset(2.0, 1) equals the literal the user types.
    TMarketExpr equal(market.get(), QStringLiteral("Offset(2.0, 1) = 2.02"));
    EXPECT_EQ(equal.Evaluate().Value, 1.0L);
}

TEST_F(MarketExpressions, HugeOrMissingTickCountsStayBounded)
{
    auto market = MakeMarket(FiveRunners());
    // Tick counts are capped at 1000 in either direction, so 1e300 gives the same price as 1000
    // ticks and the move ends quickly. The 0/0 and 1/0 counts leave the price unchanged.
    struct TCase {
        const char* Text;
        double Value;
    } cases[] = {
        {"Offset(2.0, 1e300)", MoveOddsUp(1000, 2.0)},
        {"Offset(2.0, -1e300)", MoveOddsDown(1000, 2.0)},
        {"GOP(2.0, 1e300)", MoveOddsUp(1000, 2.0)},
        {"Offset(2.0, 0/0)", 2.0},
        {"Offset(2.0, 1/0)", 2.0},
    };
    for (const TCase& c : cases) {
        TMarketExpr expr(market.get(), QString::fromLatin1(c.Text));
        const TResult result = expr.Evaluate();
        EXPECT_FALSE(result.Failed) << c.Text;
        EXPECT_EQ(double(result.Value), c.Value) << c.Text;
    }
}

TEST_F(MarketExpressions, EachContextHasItsOwnNames)
{
    auto market = MakeMarket(FiveRunners());
    // GOP is a market function only.
    EXPECT_EQ(Outcome([&] {
                  // Selection names are registered alone here, so the unknown name already stops
                  // Compile and Evaluate is not reached.
                  TCompiledEvaluator evaluator;
                  TSEVarData data;
                  AddSelectionExprVars(evaluator, data);
                  evaluator.Compile(QStringLiteral("GOP(3.0, 2)"));
                  return evaluator.Evaluate();
              }).Error,
              Msg(SUnknownSymbol, QStringLiteral("GOP")));

    // BO1 is a function in the market context.
    TEvaluator direct;
    TMEVarData data;
    AddMarketExprFuncs(direct, data);
    // A function name without its bracket is an error of its own and not an unknown symbol.
    EXPECT_EQ(Outcome([&] { return direct.Evaluate(QStringLiteral("BO1")); }).Error,
              QString::fromLatin1(SFuncFirstParamExpected));

    // V(1) in the selection context: the variable V and stray text.
    TEvaluator selectionDirect;
    TSEVarData selectionData;
    selectionData.FV = 42;
    AddSelectionExprVars(selectionDirect, selectionData);
    EXPECT_EQ(Outcome([&] { return selectionDirect.Evaluate(QStringLiteral("V(1)")); }).Error,
              Msg(SUnknownSymbol, QStringLiteral("V")));
    // The compiled evaluator stops after the complete expression V and ignores "(1)", whereas the
    // direct one refused the same text. Changing either side alters which texts count as valid.
    TCompiledEvaluator selectionCompiled;
    AddSelectionExprVars(selectionCompiled, selectionData);
    selectionCompiled.Compile(QStringLiteral("V(1)"));
    EXPECT_EQ(selectionCompiled.Evaluate(), 42.0L);
}

// ---- User variables ----------------------------------------------------------------

TEST_F(MarketExpressions, TheMarketsValueHidesTheGlobalOne)
{
    auto market = MakeMarket(FiveRunners());
    SetHeader(*market, 1, 99, EncodeDateTime(2026, 3, 3, 15, 0, 0, 0));
    const TAppVarContext context = GetMarketVarContext(market.get());
    // Stake is stored twice to show which scope wins: the market's 5 plus the sport's 0.5 gives
    // 5.5, where the global 2 would give 2.5.
    AppVarStore().SetVarInContext(QStringLiteral("Stake"), 2, context, vsGlobal);
    AppVarStore().SetVarInContext(QStringLiteral("Stake"), 5, context, vsMarket);
    AppVarStore().SetVarInContext(QStringLiteral("Edge"), 0.5, context, vsSport);
    TSelectionExpr expr(market.get(), QStringLiteral("Stake + Edge"));
    EXPECT_EQ(expr.Evaluate().Value, 5.5L);
    TMarketExpr marketExpr(market.get(), QStringLiteral("stake * 2"));
    EXPECT_EQ(marketExpr.Evaluate().Value, 10.0L);
    // Expressions match names in any case, as "stake * 2" shows, but this lookup wants the exact
    // spelling.
    EXPECT_TRUE(MarketVarExists(market.get(), QStringLiteral("Stake")));
    EXPECT_FALSE(MarketVarExists(market.get(), QStringLiteral("stake")));
}

TEST_F(MarketExpressions, AVariableIsBoundOnlyForANameOfTheText)
{
    auto market = MakeMarket(FiveRunners());
    const TAppVarContext context = GetMarketVarContext(market.get());
    AppVarStore().SetVarInContext(QStringLiteral("X"), 4, context, vsGlobal);
    AppVarStore().SetVarInContext(QStringLiteral("V"), 3, context, vsGlobal);

    // "MAX" holds X and "MV" holds V, yet neither is named.
    TMarketExpr max(market.get(), QStringLiteral("MAX(1, 2)"));
    EXPECT_EQ(max.Evaluate().Value, 2.0L);
    TMarketExpr mv(market.get(), QStringLiteral("MV > 1000"));
    EXPECT_FALSE(mv.Evaluate().Failed);

    // Named in another case, it is bound.
    TSelectionExpr x(market.get(), QStringLiteral("x + 1"));
    EXPECT_EQ(x.Evaluate().Value, 5.0L);

    // Named where the context has the name already.
    EXPECT_THROW(
        {
            try {
                // The constructor raises while binding or compiling. The inner catch checks the
                // message and rethrows, since EXPECT_THROW would otherwise see no exception.
                TMarketExpr v(market.get(), QStringLiteral("V > 1"));
            } catch (const EExpressionError& e) {
                EXPECT_EQ(e.Message(), Msg(SDuplicateSymbol, QStringLiteral("V")));
                throw;
            }
        },
        EExpressionError);
}

TEST_F(MarketExpressions, SelectionValuesAreNeverBound)
{
    auto market = MakeMarket(FiveRunners());
    const TAppVarContext context = GetMarketVarContext(market.get());
    AppVarStore().SetVarInContext(QStringLiteral("Fav"),
                                  MakeSelectionVariant(11, QStringLiteral("Horse"), 0), context, vsMarket);
    // Built by hand, not through TSelectionExpr, so that the list of bound variables can be
    // inspected between binding and compiling.
    TCompiledEvaluator evaluator;
    TSEVarData data;
    TUserVarData vars;
    AddSelectionExprVars(evaluator, data);
    AddUserVarsToEvaluator(market.get(), evaluator, QStringLiteral("Fav + 1"), vars);
    // Binding passes over the selection without an error. The name then stays unregistered, and
    // Compile reports it as an unknown symbol.
    EXPECT_TRUE(vars.FUserVars.empty());
    const TResult result = Outcome([&] {
        evaluator.Compile(QStringLiteral("Fav + 1"));
        return 0.0L;
    });
    EXPECT_EQ(result.Error, Msg(SUnknownSymbol, QStringLiteral("Fav")));
}

TEST_F(MarketExpressions, ValuesConvertAsTheVariantsDo)
{
    // True counts as -1, not 1. An unset variant is 0, and blanks around numeric text are ignored.
    // The large integer is 2 to the power 40, beyond 32 bits.
    struct TCase {
        QVariant Value;
        double Expected;
    } cases[] = {
        {QVariant(3), 3},
        {QVariant(2.5), 2.5},
        {QVariant(qint64(1) << 40), 1099511627776.0},
        {QVariant(QStringLiteral(" 12.5 ")), 12.5},
        {QVariant(QStringLiteral("1e3")), 1000},
        {QVariant(true), -1},
        {QVariant(false), 0},
        {QVariant(), 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(UserVarToDouble(c.Value), c.Expected) << c.Value.toString().toStdString();

    // An empty text raises although an unset variant reads as 0, and a decimal comma is not
    // accepted.
    for (const QString& text : {QStringLiteral("abc"), QString(), QStringLiteral("1,5")}) {
        try {
            UserVarToDouble(text);
            ADD_FAILURE() << text.toStdString();
        } catch (const EVariantTypeCastError& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Could not convert variant of type (UnicodeString) into type (Double)"));
        }
    }
}

TEST_F(MarketExpressions, TextThatIsNoNumberFailsTheBinding)
{
    auto market = MakeMarket(FiveRunners());
    const TAppVarContext context = GetMarketVarContext(market.get());
    AppVarStore().SetVarInContext(QStringLiteral("Note"), QStringLiteral("high"), context, vsGlobal);
    TCompiledEvaluator evaluator;
    TSEVarData data;
    TUserVarData vars;
    AddSelectionExprVars(evaluator, data);
    // The value is converted while it is being bound, so unusable text is reported before anything
    // is compiled.
    EXPECT_THROW(AddUserVarsToEvaluator(market.get(), evaluator, QStringLiteral("Note"), vars),
                 EVariantTypeCastError);
}

TEST_F(MarketExpressions, RefreshReadsNewValuesAndKeepsRemovedOnes)
{
    auto market = MakeMarket(FiveRunners());
    const TAppVarContext context = GetMarketVarContext(market.get());
    AppVarStore().SetVarInContext(QStringLiteral("Limit"), 4, context, vsGlobal);
    TSelectionExpr expr(market.get(), QStringLiteral("Limit"));
    EXPECT_EQ(expr.Evaluate().Value, 4.0L);

    // The event's value now hides the global 4, and the kept expression finds it without being
    // built again.
    AppVarStore().SetVarInContext(QStringLiteral("Limit"), 6, context, vsEvent);
    EXPECT_EQ(expr.Evaluate().Value, 6.0L);

    AppVarStore().ClearAll();
    // The variable is gone from the store, so the refresh leaves the last value it read, 6, in
    // place and does not reset it to 0.
    EXPECT_EQ(expr.Evaluate().Value, 6.0L);

    // A variable made after the build is not seen until the text is built
    // again.
    AppVarStore().SetVarInContext(QStringLiteral("Later"), 1, context, vsGlobal);
    TCompiledEvaluator evaluator;
    TSEVarData data;
    TUserVarData vars;
    AddSelectionExprVars(evaluator, data);
    AddUserVarsToEvaluator(market.get(), evaluator, QStringLiteral("Later + Limit"), vars);
    // Limit was removed by ClearAll, so binding finds just Later. Limit is skipped here without an
    // error.
    ASSERT_EQ(vars.FUserVars.size(), 1u);
    EXPECT_EQ(vars.FUserVars[0].VarName, QStringLiteral("Later"));
}

// ---- Context keys and names --------------------------------------------------

TEST_F(MarketExpressions, RacesAreKeyedByTheirStartTime)
{
    auto market = MakeMarket({{1, {2.0}}}, 777);
    // For event type 7 the event key is the event id plus the start as hours and minutes, 123 and
    // 14:05 giving "123_1405", so two starts under one event id get separate variables.
    SetHeader(*market, 7, 123, EncodeDateTime(2026, 3, 3, 14, 5, 0, 0), QStringLiteral("Ascot"));
    const TAppVarContext context = GetMarketVarContext(market.get());
    EXPECT_EQ(context.SportId, QStringLiteral("7"));
    EXPECT_EQ(context.SportName, QStringLiteral("Sport"));
    EXPECT_EQ(context.EventId, QStringLiteral("123_1405"));
    EXPECT_EQ(context.EventName, QStringLiteral("Ascot - 14:05"));
    EXPECT_EQ(context.MarketId, QStringLiteral("777"));
    EXPECT_EQ(context.MarketName, QStringLiteral("Match Odds"));
    EXPECT_EQ(context.EventStartTime, EncodeDateTime(2026, 3, 3, 14, 5, 0, 0));
    // Hours and minutes are padded to two digits each, so 9:07 becomes "0907". Type 4339 gets the
    // time too, while type 1 in the next case keeps the bare event id.
    EXPECT_EQ(BuildEventContextKey(4339, 9, EncodeDateTime(2026, 1, 1, 9, 7, 0, 0)), QStringLiteral("9_0907"));
    EXPECT_EQ(BuildEventContextKey(1, 9, EncodeDateTime(2026, 1, 1, 9, 7, 0, 0)), QStringLiteral("9"));

    // The level clears ids from the narrow end: 1 drops the market, 2 the event as well and 3 the
    // sport too. Display names stay, so the event name can still be read at level 3.
    const TAppVarContext event = GetScopedVarContext(market.get(), 1);
    EXPECT_TRUE(event.MarketId.isEmpty());
    EXPECT_EQ(event.EventId, QStringLiteral("123_1405"));
    const TAppVarContext sport = GetScopedVarContext(market.get(), 2);
    EXPECT_TRUE(sport.EventId.isEmpty());
    EXPECT_EQ(sport.SportId, QStringLiteral("7"));
    const TAppVarContext global = GetScopedVarContext(market.get(), 3);
    EXPECT_TRUE(global.SportId.isEmpty());
    EXPECT_EQ(global.EventName, QStringLiteral("Ascot - 14:05"));

    // Without a market the context is empty and the start time 0, so callers need no null check
    // before asking.
    const TAppVarContext none = GetMarketVarContext(nullptr);
    EXPECT_TRUE(none.SportId.isEmpty() && none.EventName.isEmpty() && none.MarketName.isEmpty());
    EXPECT_EQ(none.EventStartTime, 0);
}

TEST_F(MarketExpressions, OtherEventsShowTheirDayWithItsOrdinal)
{
    // The month's short name depends on the system locale, so the expected text asks for it in the
    // same way and does not fix an English one.
    const QString march = QLocale::system().monthName(3, QLocale::ShortFormat);
    struct TCase {
        // The days cover the exceptions: 11, 12 and 13 take "th" although 21, 22 and 23 take "st",
        // "nd" and "rd".
        int Day;
        const char* Suffix;
    } cases[] = {
        {1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"}, {12, "th"},
        {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {31, "st"},
    };
    for (const TCase& c : cases) {
        TMarketInfo info;
        info.SetEventTypeId(1);
        info.SetEventName(QStringLiteral("Arsenal v Spurs"));
        info.SetMarketStartTime(EncodeDateTime(2026, 3, c.Day, 15, 0, 0, 0));
        // Day 1 gives "Arsenal v Spurs (1st", then the month and "- 15:00)". The last arg call
        // fills suffix and month together, so a percent sign in one could not be taken for a
        // placeholder.
        EXPECT_EQ(BuildEventDisplayName(info),
                  QStringLiteral("Arsenal v Spurs (%1%2 %3 - 15:00)")
                      .arg(c.Day)
                      .arg(QString::fromLatin1(c.Suffix), march));
    }
}

// ---- Selections as values ------------------------------------------------------

TEST_F(MarketExpressions, SelectionValuesRoundTrip)
{
    // The name carries outer blanks and inner quotes: the blanks are trimmed, and the quotes must
    // survive being written and read back.
    const QVariant value = MakeSelectionVariant(4711, QStringLiteral("  Red \"Rum\"  "), -1.5);
    // The value is an ordinary string, so a selection can be recognised by its content alone, not
    // by its variant type.
    ASSERT_EQ(value.typeId(), QMetaType::QString);
    EXPECT_TRUE(IsSelectionVariant(value));
    EXPECT_EQ(GetSelectionVariantId(value), 4711);
    EXPECT_EQ(GetSelectionVariantHandicap(value), -1.5);
    EXPECT_EQ(GetSelectionVariantName(value), QStringLiteral("Red \"Rum\""));
    // Written compactly.
    EXPECT_FALSE(value.toString().contains(QStringLiteral(": ")));
    EXPECT_FALSE(value.toString().contains(QStringLiteral(", ")));

    // Member order does not matter.
    const QVariant reordered(QStringLiteral(
        R"({"data":{"name":"A","handicap":0.5,"selectionId":7},"type":"selection"})"));
    EXPECT_TRUE(IsSelectionVariant(reordered));
    EXPECT_EQ(GetSelectionVariantId(reordered), 7);
    EXPECT_EQ(GetSelectionVariantHandicap(reordered), 0.5);
    EXPECT_EQ(GetSelectionVariantName(reordered), QStringLiteral("A"));
}

TEST_F(MarketExpressions, AnythingElseIsNotASelection)
{
    // These fail at different stages: text that is no JSON, JSON cut short, another type name, an
    // array in place of an object, a number and an unset variant.
    const QVariant cases[] = {
        QVariant(QStringLiteral("Red Rum")),
        QVariant(QStringLiteral("{\"type\":\"selection\"")),
        QVariant(QStringLiteral("{\"type\":\"market\",\"data\":{\"selectionId\":1}}")),
        QVariant(QStringLiteral("[\"selection\"]")),
        QVariant(12),
        QVariant(),
    };
    for (const QVariant& value : cases) {
        EXPECT_FALSE(IsSelectionVariant(value)) << value.toString().toStdString();
        // Each reader checks the value itself and raises the same message, so a caller who skips
        // IsSelectionVariant gets an error and not a zero id.
        for (const auto& read : std::vector<std::function<void()>>{
                 [&] { GetSelectionVariantId(value); },
                 [&] { GetSelectionVariantHandicap(value); },
                 [&] { GetSelectionVariantName(value); }}) {
            try {
                read();
                ADD_FAILURE() << value.toString().toStdString();
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(SVariantNotSelection));
            }
        }
    }
    // A selection without data reads as zeros.
    const QVariant bare(QStringLiteral("{\"type\":\"selection\"}"));
    EXPECT_TRUE(IsSelectionVariant(bare));
    EXPECT_EQ(GetSelectionVariantId(bare), 0);
    EXPECT_EQ(GetSelectionVariantName(bare), QString());
}
