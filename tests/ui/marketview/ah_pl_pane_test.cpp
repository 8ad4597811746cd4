/*
 * Checks the path from outcome ranges to the rows of the AH profit and loss pane. Two table tests
 * turn bounds into phrases, two more send encoded records through BuildAHPLLines, and the last two
 * compare rows with a QTreeWidget and compute the pane's height. The tests share the constants and
 * helpers here but no changing state, so they can run in whatever order.
 */
#include <model/ah_profit_loss.h>
#include <ui/marketview/ah_pl_pane.h>

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// One table row: the bounds passed in and the exact phrase expected. An empty Text means the range
// has no wording.
struct TRangeCase {
    double From;
    double To;
    const char* Text;
};

TEST(AHPLPane, DoubleLineRangesReadAsGoalDifferences)
{
    // Bounds are whole goal differences and belong to the range. An upper bound of -4 covers
    // losing by 4 or more, hence "more than 3". Two different finite bounds, or none at all, give
    // an empty text.
    const TRangeCase cases[] = {
        {-Inf, -1, "lose"},
        {-Inf, -2, "lose by more than 1"},
        {-Inf, -4, "lose by more than 3"},
        {-Inf, 0, "lose or draw"},
        {-Inf, 1, "do not win by 2 or more"},
        {0, Inf, "win or draw"},
        {1, Inf, "win"},
        {2, Inf, "win by at least 2"},
        {-1, Inf, "win by at least 1"},
        {0, 0, "draw"},
        {2, 2, "win by 2"},
        {-3, -3, "lose by 3"},
        {1, 2, ""},
        {-Inf, Inf, ""},
    };
    for (const TRangeCase& c : cases)
        EXPECT_EQ(DescribeAHDoubleRange(c.From, c.To), QLatin1String(c.Text)) << c.From << " " << c.To;
}

TEST(AHPLPane, SingleLineRangesReadAsTotals)
{
    // Zero marks the open end here, not infinity: 0 to 2 reads "less than 2" and 3 to 0 reads "3
    // or more". Reversed or infinite bounds give an empty text.
    const TRangeCase cases[] = {
        {0, 2, "If less than 2"},
        {2, 3, "If 2 - 3"},
        {3, 3, "If 3"},
        {3, 0, "If 3 or more"},
        {4.5, 0, "If 4 or more"},
        {5, 2, ""},
        {2, Inf, ""},
        {-Inf, 2, ""},
    };
    for (const TRangeCase& c : cases)
        EXPECT_EQ(DescribeAHSingleRange(c.From, c.To), QLatin1String(c.Text)) << c.From << " " << c.To;
}

QString Records(TBettingType type, const std::vector<TResInfo>& ranges)
{
    QStringList lines;
    for (const TResInfo& range : ranges)
        lines.append(EncodeAHOutcomeRecord(QStringLiteral("Arsenal -0.5"), 47972, type, range));
    return lines.join(QStringLiteral("\r\n"));
}

TEST(AHPLPane, ADoubleLineTableStartsWithTheLabelThenOneRowPerRange)
{
    TAHPLFormat format;
    format.BettingType = mtAHDouble;
    format.CurrencySign = QStringLiteral("£");
    // The trailing line that is no record must be skipped without an error, so the result is the
    // label row plus two range rows.
    const QString text = Records(mtAHDouble, {{AHMinusInfinity, 0, -10, -12.5}, {1, AHPlusInfinity, 8, 8}})
        + QStringLiteral("\r\nnot a record");
    const TAHPLLines lines = BuildAHPLLines(text, format);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Caption, QStringLiteral("If Arsenal -0.5"));
    EXPECT_TRUE(lines[0].SubItems.isEmpty());
    EXPECT_EQ(lines[1].Caption, QStringLiteral("lose or draw"));
    EXPECT_EQ(lines[1].SubItems, (QStringList {QStringLiteral("£-10.00"), QStringLiteral("£-12.50")}));
    EXPECT_EQ(lines[2].Caption, QStringLiteral("win"));
    EXPECT_EQ(lines[2].SubItems, (QStringList {QStringLiteral("£8.00"), QStringLiteral("£8.00")}));
}

TEST(AHPLPane, NetProfitLowersOnlyPositiveAmounts)
{
    TAHPLFormat format;
    format.BettingType = mtAHSingle;
    format.NetPL = true;
    format.Commission = 5;
    format.CommissionDiscount = 0;
    // Commission of 5 percent turns 100 into 95.00, while the loss of 20 is left alone. This
    // betting type gets no label row, so the range comes first.
    const TAHPLLines lines = BuildAHPLLines(Records(mtAHSingle, {{2, 3, 100, -20}}), format);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Caption, QStringLiteral("If 2 - 3"));
    EXPECT_EQ(lines[0].SubItems, (QStringList {QStringLiteral("95.00"), QStringLiteral("-20.00")}));
}

TEST(AHPLPane, LinesDifferComparesCountCaptionsAndEverySubItem)
{
    QTreeWidget list;
    list.setColumnCount(3);
    TAHPLLine line;
    line.Caption = QStringLiteral("win");
    line.SubItems = {QStringLiteral("1.00"), QStringLiteral("2.00")};
    EXPECT_TRUE(LinesDiffer({line}, &list));
    auto* item = new QTreeWidgetItem(&list);
    AssignLineToItem(line, item);
    EXPECT_FALSE(LinesDiffer({line}, &list));
    TAHPLLine other = line;
    other.SubItems[1] = QStringLiteral("2.01");
    EXPECT_TRUE(LinesDiffer({other}, &list));
    other = line;
    other.SubItems.append(QStringLiteral("x"));
    EXPECT_TRUE(LinesDiffer({other}, &list));
    // A row that once held more columns forgets them.
    AssignLineToItem(other, item);
    // Writing the shorter row must clear the leftover "x", or the comparison below would still
    // report a difference.
    AssignLineToItem(line, item);
    EXPECT_FALSE(LinesDiffer({line}, &list));
}

TEST(AHPLPane, PaneHeightIsAtLeastFiftyThree)
{
    EXPECT_EQ(AHPLPaneHeight(0, 17, 20), 53);
    // One row needs 17 + 20 + 5 = 42, which the minimum lifts to 53; four rows need 93 and pass
    // it.
    EXPECT_EQ(AHPLPaneHeight(1, 17, 20), 53);
    EXPECT_EQ(AHPLPaneHeight(4, 17, 20), 4 * 17 + 20 + 5);
}

} // namespace
