/*
 * Checks how price text becomes contender lists, how successive reads merge into a working list,
 * and how that list feeds the market's selections, book percentages and traded volumes. Most merge
 * tests write a read as TTestRunner values, which Read encodes and parses before MergePriceRead
 * applies it. The working list carries state from one merge to the next: a best-prices read leaves
 * bounds on each runner, and a later complete read in merge mode is limited by them, so the order
 * of the calls matters. Ladders are compared as text with the lowest price first on both sides.
 */
#include <market/price_refresh.h>

#include <model/market_records.h>
#include <model/record_fields.h>
#include <tests/market/ladder_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Goes through the real text format, so the merge tests depend on ParseMarketPriceData as well.
TContenderList Read(const std::vector<TTestRunner>& runners)
{
    return ParseMarketPriceData(PriceData(runners));
}

// Keeps the list's order, so comparisons with the result check order as well as membership.
std::vector<qint32> Ids(const TContenderList& list)
{
    std::vector<qint32> ids;
    for (const auto& item : list)
        ids.push_back(dynamic_cast<const TContender&>(*item).ContenderId());
    return ids;
}

} // namespace

TEST(PriceData, RunnerLinesBecomeContenders)
{
    // After the two ladders come the last traded price (2.0) and the total matched (150.5). Back
    // levels are written best first here, yet BackText gives them lowest first.
    TTestRunner first{11, {{2.0, 10}, {1.98, 5}}, {{2.02, 7}}, 2.0, 150.5, rsActive, 0};
    TTestRunner second{12, {}, {{3.5, 4}}, 0, 0, rsWinner, -1.5};
    const QString text = JoinRecordLines({PriceLine(first), QStringLiteral("broken"),
                                          QStringLiteral("x;0;0;0;0;-1;0;0;0;ACTIVE;"), PriceLine(second),
                                          // A level at price 1 and one without amounts set nothing.
                                          QStringLiteral("13;0;0;0;0;-1;0;0;0;ACTIVE;1~5~0.0~0.0~0.0~4~0~0~0.0~0.0")});
    const TContenderList read = ParseMarketPriceData(text);
    // Stops the test if a runner is absent, since the lookups below need all three. The lines
    // "broken" and "x;..." give no contender.
    ASSERT_EQ(Ids(read), (std::vector<qint32>{11, 12, 13}));

    const TContender& a = SelectionOf(read, 11);
    EXPECT_EQ(BackText(a), "1.98:5 2:10");
    EXPECT_EQ(LayText(a), "2.02:7");
    EXPECT_EQ(a.StartPos(), 0);
    EXPECT_DOUBLE_EQ(a.TotalAmountMatched(), 150.5);
    EXPECT_DOUBLE_EQ(a.LastPriceMatched(), 2.0);

    const TContender& b = *FindContender(read, 12, -1.5);
    // The two unreadable lines still use up indexes 1 and 2, so the fourth line gets 3 although
    // its runner is second in the list.
    EXPECT_EQ(b.StartPos(), 3) << "the line's index in the text";
    EXPECT_EQ(b.Status(), rsWinner);
    EXPECT_EQ(LayText(b), "3.5:4");

    const TContender& c = SelectionOf(read, 13);
    EXPECT_EQ(BackText(c), "");
    EXPECT_EQ(LayText(c), "");
}

TEST(PriceMerge, BestPricesReplaceTheLaddersOutsideMergeMode)
{
    TContenderList working;
    MergePriceRead(working, Read({{1, {{2.0, 10}, {1.99, 20}}, {{2.02, 5}}}}), prkBestPrices, false);
    MergePriceRead(working, Read({{1, {{2.04, 1}}, {{2.06, 2}, {2.08, 3}}}}), prkBestPrices, false);
    const TContender& entry = SelectionOf(working, 1);
    // Nothing of the first read is left: 2.0 and 1.99 would have survived as deeper levels only in
    // merge mode.
    EXPECT_EQ(BackText(entry), "2.04:1");
    EXPECT_EQ(LayText(entry), "2.06:2 2.08:3");
}

TEST(PriceMerge, BoundsOfTheBestRange)
{
    // The bound is the worst of at most three best prices on a side. In the first case the backs
    // 2.1, 2.08 and 2.06 count and 2.0 does not, giving 2.06. A side without prices gets the end
    // of the ladder.
    const struct {
        const char* what;
        TTestRunner runner;
        double backBound;
        double layBound;
    } cases[] = {
        {"three levels a side: the third best",
         {1, {{2.1, 1}, {2.08, 1}, {2.06, 1}, {2.0, 1}}, {{2.12, 1}, {2.14, 1}, {2.16, 1}, {2.2, 1}}},
         2.06,
         2.16},
        {"two levels: the second best", {1, {{2.1, 1}, {2.08, 1}}, {{2.12, 1}, {2.14, 1}}}, 2.08, 2.14},
        {"one level: the best", {1, {{2.1, 1}}, {{2.12, 1}}}, 2.1, 2.12},
        {"no price: the ends of the ladder", {1, {}, {}}, 1.01, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, so no bounds carry over from the one before.
        TContenderList working;
        MergePriceRead(working, Read({c.runner}), prkBestPrices, false);
        EXPECT_DOUBLE_EQ(SelectionOf(working, 1).FMinStdBackOdds, c.backBound);
        EXPECT_DOUBLE_EQ(SelectionOf(working, 1).FMaxStdLayOdds, c.layBound);
    }

    // A complete read leaves the bounds alone.
    TContenderList working;
    MergePriceRead(working, Read({{1, {{2.1, 1}}, {{2.12, 1}}}}), prkBestPrices, false);
    MergePriceRead(working, Read({{1, {{3.0, 1}, {2.9, 1}, {2.8, 1}}, {}}}), prkComplete, false);
    // Had the complete read set bounds, its third best back price would have given 2.8 and its
    // empty lay side 1000.
    EXPECT_DOUBLE_EQ(SelectionOf(working, 1).FMinStdBackOdds, 2.1);
    EXPECT_DOUBLE_EQ(SelectionOf(working, 1).FMaxStdLayOdds, 2.12);
}

TEST(PriceMerge, MergeModeKeepsTheDeepLevelsOfTheLastCompleteRead)
{
    TContenderList working;
    // A complete read, then best prices to depth 3 in merge mode.
    MergePriceRead(working,
                   Read({{1, {{2.1, 5}, {2.08, 5}, {2.06, 5}, {2.04, 5}, {2.0, 5}},
                          {{2.12, 5}, {2.14, 5}, {2.16, 5}, {2.18, 5}, {2.22, 5}}}}),
                   prkComplete, true);
    // This read also sets the bounds, 2.06 and 2.18, which the next complete read has to respect.
    MergePriceRead(working, Read({{1, {{2.1, 1}, {2.08, 2}, {2.06, 3}}, {{2.14, 4}, {2.16, 6}, {2.18, 7}}}}),
                   prkBestPrices, true);
    // The reference is used again after two more merges, so the test relies on a merge updating
    // runner 1's object in place.
    const TContender& entry = SelectionOf(working, 1);
    // Every back level at 2.06 or above was replaced; 2.04 and 2.0 stay. The lay
    // level at 2.12 has gone from the best range.
    EXPECT_EQ(BackText(entry), "2:5 2.04:5 2.06:3 2.08:2 2.1:1");
    // The highest lay price read is 2.18, so the stored levels from 2.12 to 2.18 go, whether or
    // not the read has them. Only 2.22 is deep enough to stay.
    EXPECT_EQ(LayText(entry), "2.14:4 2.16:6 2.18:7 2.22:5");

    // A complete read in merge mode only replaces the levels beyond the bounds
    // 2.06 and 2.18.
    MergePriceRead(working,
                   Read({{1, {{2.12, 9}, {2.08, 9}, {2.02, 8}, {1.9, 8}}, {{2.1, 9}, {2.2, 8}, {2.3, 8}}}}),
                   prkComplete, true);
    // In the read, amount 9 marks levels inside the bounds and 8 those beyond them, so no 9 may
    // show up. On the back side 2.04 and 2.0 lie below 2.06 and give way to 2.02 and 1.9; on the
    // lay side 2.22 gives way to 2.2 and 2.3.
    EXPECT_EQ(BackText(entry), "1.9:8 2.02:8 2.06:3 2.08:2 2.1:1");
    EXPECT_EQ(LayText(entry), "2.14:4 2.16:6 2.18:7 2.2:8 2.3:8");

    // A best-prices read without back prices clears the back side.
    MergePriceRead(working, Read({{1, {}, {{2.14, 4}}}}), prkBestPrices, true);
    EXPECT_EQ(BackText(entry), "");
    // The highest lay price read is now 2.14, so only that level is replaced, by the same amount,
    // and the deeper ones stay.
    EXPECT_EQ(LayText(entry), "2.14:4 2.16:6 2.18:7 2.2:8 2.3:8");
}

TEST(PriceMerge, FirstCompleteReadInMergeModeFillsNewRunners)
{
    // A hybrid cycle starts with a complete read: runners not yet bounded by a
    // best-prices read take the whole ladder.
    TContenderList working;
    MergePriceRead(working, Read({{1, {{2.0, 5}, {1.9, 4}}, {{2.1, 3}, {2.2, 2}}}}), prkComplete, true);
    EXPECT_EQ(BackText(SelectionOf(working, 1)), "1.9:4 2:5");
    EXPECT_EQ(LayText(SelectionOf(working, 1)), "2.1:3 2.2:2");
}

// Calls the four trimming functions directly. The "InBestRange" pair takes its limit from a read,
// the "OutsideBestRange" pair from the contender's own bounds.
TEST(PriceMerge, MergeTrims)
{
    TContender entry;
    for (const double price : {1.9, 2.0, 2.04, 2.06, 2.1})
        entry.SetBackAmount(price, 1);
    for (const double price : {2.12, 2.14, 2.16, 2.2})
        entry.SetLayAmount(price, 1);

    const auto read = Read({{1, {{2.1, 1}, {2.06, 1}}, {{2.16, 1}}}});
    TContender copy;
    copy.Assign(entry);
    // The lowest back price read is 2.06, so 2.06 and 2.1 go. The only lay price read is 2.16, so
    // 2.12 and 2.14 go with it although the read lacks them.
    DropBackLevelsInBestRange(copy, *read[0]);
    DropLayLevelsInBestRange(copy, *read[0]);
    EXPECT_EQ(BackText(copy), "1.9:1 2:1 2.04:1");
    EXPECT_EQ(LayText(copy), "2.2:1");

    // Assign brings back the full ladders, so each part starts from the same five back and four
    // lay levels.
    copy.Assign(entry);
    copy.FMinStdBackOdds = 2.04;
    copy.FMaxStdLayOdds = 2.14;
    // Returns the bound it trimmed by. A level exactly on the bound stays: 1.9 and 2.0 go and 2.04
    // remains, while on the lay side 2.16 and 2.2 go and 2.14 remains.
    EXPECT_DOUBLE_EQ(DropBackLevelsOutsideBestRange(copy), 2.04);
    EXPECT_DOUBLE_EQ(DropLayLevelsOutsideBestRange(copy), 2.14);
    EXPECT_EQ(BackText(copy), "2.04:1 2.06:1 2.1:1");
    EXPECT_EQ(LayText(copy), "2.12:1 2.14:1");

    // Bounds not above 1 remove nothing.
    copy.Assign(entry);
    copy.FMinStdBackOdds = 0;
    copy.FMaxStdLayOdds = 1;
    // The value is still returned unchanged. The rule matters most for the lay side, where a bound
    // of 1 taken literally would remove every level.
    EXPECT_DOUBLE_EQ(DropBackLevelsOutsideBestRange(copy), 0);
    EXPECT_DOUBLE_EQ(DropLayLevelsOutsideBestRange(copy), 1);
    EXPECT_EQ(copy.BackItemCount(), 5);
    EXPECT_EQ(copy.LayItemCount(), 4);
}

TEST(PriceMerge, RunnersComeAndGoWithTheirDefaultPositions)
{
    TContenderList working;
    MergePriceRead(working, Read({{1}, {2}, {3}}), prkBestPrices, false);
    const struct {
        qint32 id;
        int defPos;
    } first[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const auto& expected : first)
        EXPECT_EQ(SelectionOf(working, expected.id).DefPos(), expected.defPos) << expected.id;

    // Runner 2 vanishes and runner 4 appears second: it takes position 1 and
    // runner 3, at 2, moves one up; the order of the others is kept.
    MergePriceRead(working, Read({{1}, {4}, {3}}), prkBestPrices, false);
    // The list order differs from the positions: runner 4 is appended at the end although its
    // default position is 1.
    EXPECT_EQ(Ids(working), (std::vector<qint32>{1, 3, 4}));
    const struct {
        qint32 id;
        int defPos;
        // StartPos is the index in the latest read, whereas DefPos is carried along and shifted.
        // Runner 3 therefore has 2 and 3, and the default positions 0, 1, 3 have a gap.
        int startPos;
    } second[] = {{1, 0, 0}, {4, 1, 1}, {3, 3, 2}};
    for (const auto& expected : second) {
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(SelectionOf(working, expected.id).DefPos(), expected.defPos);
        EXPECT_EQ(SelectionOf(working, expected.id).StartPos(), expected.startPos);
    }
}

TEST(PriceMerge, TradedAmountsFollowTheTotalMatched)
{
    const struct {
        const char* what;
        double firstPrice;
        double firstTotal;
        double secondPrice;
        double secondTotal;
        // Moves only when the total grows after an earlier traded price: 130 - 100 gives 30. In
        // the other cases it keeps the 0 left by the first read.
        double lastAmount;
        // The plain difference of the two totals once a price has traded, so it can be negative: 0
        // - 100 gives -100.
        double currAmount;
        double total;
        // A second read with price 0 keeps the stored price, as the no-growth case shows with 2.0.
        double lastPrice;
    } cases[] = {
        {"growth after a traded price", 2.0, 100, 2.02, 130, 30, 30, 130, 2.02},
        {"no growth keeps the last amount and sets the current one to 0", 2.0, 100, 0, 100, 0, 0, 100, 2.0},
        {"nothing traded yet: no amounts", 0, 100, 2.0, 130, 0, 0, 130, 2.0},
        {"a read without a total keeps the stored one", 2.0, 100, 2.0, 0, 0, -100, 100, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TContenderList working;
        TTestRunner runner{7};
        runner.LastPriceTraded = c.firstPrice;
        runner.TotalMatched = c.firstTotal;
        MergePriceRead(working, Read({runner}), prkBestPrices, false);
        runner.LastPriceTraded = c.secondPrice;
        runner.TotalMatched = c.secondTotal;
        MergePriceRead(working, Read({runner}), prkBestPrices, false);
        const TContender& entry = SelectionOf(working, 7);
        EXPECT_DOUBLE_EQ(entry.LastAmountTraded(), c.lastAmount);
        EXPECT_DOUBLE_EQ(entry.CurrAmountTraded(), c.currAmount);
        EXPECT_DOUBLE_EQ(entry.TotalAmountMatched(), c.total);
        EXPECT_DOUBLE_EQ(entry.LastPriceMatched(), c.lastPrice);
    }
}

TEST(PriceMerge, SelectionsTakeTheWorkingLadders)
{
    TContenderList working;
    TTestRunner runner{1, {{2.0, 10}}, {{2.02, 5}}, 2.0, 50, rsActive};
    MergePriceRead(working, Read({runner, {3, {{4.0, 1}}, {}}}), prkBestPrices, false);

    TContenderList selections;
    // The old ladders with amount 99 are there to be overwritten; none of them may remain after
    // the copy.
    selections.push_back(MakeSelection(1, {{1.5, 99}}, {{1.6, 99}}));
    selections.push_back(MakeSelection(2, {}, {}));
    auto& named = SelectionOf(selections, 1);
    // Name, traded volume and profit do not come from a price read, so the copy has to leave them
    // as they are.
    named.SetContenderName(QStringLiteral("Red Rum"));
    named.SetTradedVolume(2.0, 40);
    named.SetProfitLoss(12.5);

    CopyWorkingLadders(working, selections);
    // Runner 2 has no working entry; runner 3 has no selection and is not made.
    EXPECT_EQ(Ids(selections), (std::vector<qint32>{1}));
    const TContender& selection = SelectionOf(selections, 1);
    EXPECT_EQ(BackText(selection), "2:10");
    EXPECT_EQ(LayText(selection), "2.02:5");
    EXPECT_DOUBLE_EQ(selection.TotalAmountMatched(), 50);
    EXPECT_DOUBLE_EQ(selection.LastPriceMatched(), 2.0);
    EXPECT_EQ(selection.DefPos(), 0);
    EXPECT_EQ(selection.ContenderName(), QStringLiteral("Red Rum"));
    EXPECT_EQ(TradedText(selection), "2:40");
    EXPECT_DOUBLE_EQ(selection.ProfitLoss(), 12.5);
}

TEST(PriceBook, Percentages)
{
    TContenderList selections;
    // The best back price is the highest, 2.0, and not the first level, 1.9. The best lay price is
    // the lowest.
    selections.push_back(MakeSelection(1, {{1.9, 1}, {2.0, 5}}, {{2.5, 1}}));
    selections.push_back(MakeSelection(2, {}, {{4.0, 3}}));
    selections.push_back(MakeSelection(3, {{5.0, 1}}, {}));
    dynamic_cast<TContender&>(*selections[0]).SetTotalAmountMatched(100);
    dynamic_cast<TContender&>(*selections[2]).SetTotalAmountMatched(20.5);

    const TBookPercentages odds = CalcBookPercentages(selections, mtOdds);
    // Runner 2 has no total set and adds nothing: 100 + 0 + 20.5.
    EXPECT_DOUBLE_EQ(odds.TotalMatched, 120.5);
    // 100/2 + 100 (no back price) + 100/5
    EXPECT_DOUBLE_EQ(odds.BackBookPrc, 170);
    // 100/2.5 + 100/4
    EXPECT_DOUBLE_EQ(odds.LayBookPrc, 65);

    // For this betting type the total is still summed, but both percentages are 0 despite the
    // prices.
    const TBookPercentages asian = CalcBookPercentages(selections, mtAHDouble);
    EXPECT_DOUBLE_EQ(asian.TotalMatched, 120.5);
    EXPECT_DOUBLE_EQ(asian.BackBookPrc, 0);
    EXPECT_DOUBLE_EQ(asian.LayBookPrc, 0);

    TContenderList two;
    two.push_back(MakeSelection(1, {{2.0, 5}}, {}));
    two.push_back(MakeSelection(2, {}, {}));
    // A runner without any price still counts 100 on the back side: 100/2 + 100.
    EXPECT_DOUBLE_EQ(CalcBookPercentages(two, mtOdds).BackBookPrc, 150);
}

TEST(PriceTradedVolume, RecordsReplaceTheSelectionsVolumes)
{
    const QString text = JoinRecordLines(
        {EncodeTradedVolumeRunner({1, 0, EncodeTradedVolumes({{2.0, 100}, {2.02, 50.5}})}),
         QStringLiteral("broken"), EncodeTradedVolumeRunner({9, 0, EncodeTradedVolumes({{3.0, 1}})})});
    // The time is passed in, so the refresh time can be compared exactly below.
    const TDateTime now = 45000.25;
    const TContenderList volumes = ParseTradedVolume(text, now);
    ASSERT_EQ(Ids(volumes), (std::vector<qint32>{1, 9}));

    TContenderList selections;
    selections.push_back(MakeSelection(1, {}, {}));
    auto& selection = SelectionOf(selections, 1);
    // An old volume that the copy must remove. If it stayed, 1.5 would be the most traded price,
    // with 999.
    selection.SetTradedVolume(1.5, 999);
    selection.SetTotalAmountMatched(160);
    CopyTradedVolumes(volumes, selections);
    EXPECT_EQ(TradedText(selection), "2:100 2.02:50.5");
    EXPECT_DOUBLE_EQ(selection.TradedVolumeRefreshTime(), now);
    // Taken from the selection's total matched, 160, and not from the sum of the copied volumes,
    // 150.5.
    EXPECT_DOUBLE_EQ(selection.TradedVolumeTotalAmtMatched(), 160);
    // The highest price with volume is 2.02, while the price with the largest volume is 2.0, where
    // 100 beats 50.5.
    EXPECT_DOUBLE_EQ(selection.MaxTradedOdds(), 2.02);
    EXPECT_DOUBLE_EQ(selection.MostTradedOdds(), 2.0);
}

// Holds ForEachLadderLevel to the results of DecodeRunnerLadder. No expected levels are written
// down, so a deliberate change of the format has to be made in both readers.
TEST(PriceData, LadderLevelsReadAsTheRecordReaderReadsThem)
{
    // Besides regular ladders these cover blanks, decimal commas, signs, exponents, non-numbers,
    // empty fields, and levels cut short or followed by extra separators.
    const char* ladders[] = {
        "",
        "   ",
        "2~10~0.0~0.0~0.0",
        "1.96~3~0.0~0.0~0.0~1.98~2~0.0~0.0~0.0~2~1~0.0~0.0~0.0~2.02~0.0~5~0.0~0.0",
        " 2,5~10,25~0~0~0 ",
        "2~-4~-1~0~0",
        "2~x~3~0~0~3~4",
        "2~10~0~0~0~",
        "2~10~0~0~",
        "2~~7~~",
        "1e1~+5~ 6 ~0~0",
        "2.~.5~1,~0~0",
        "1000~1.5~2.25~0~0~1.01~99999999999~0.001~0~0",
        "2~10~0~0~0~~~~~",
        "nan~inf~5~0~0",
        "~~~~~",
    };
    for (const char* ladder : ladders) {
        SCOPED_TRACE(ladder);
        const QString text = QString::fromLatin1(ladder);
        const QList<TLadderLevel> expected = DecodeRunnerLadder(text);
        QList<TLadderLevel> read;
        ForEachLadderLevel(text, [&read](const TLadderLevel& level) { read.append(level); });
        // Must stop the case on a mismatch, because the loop indexes both lists by the size of
        // one.
        ASSERT_EQ(read.size(), expected.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            // Exact equality, since both readers must turn the same text into the same number. As
            // NaN is not equal to itself, the "nan" ladder passes only if neither reader hands on
            // a NaN price.
            EXPECT_EQ(read[i].Price, expected[i].Price) << i;
            EXPECT_EQ(read[i].BackAmount, expected[i].BackAmount) << i;
            EXPECT_EQ(read[i].LayAmount, expected[i].LayAmount) << i;
        }
    }
}
