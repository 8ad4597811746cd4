/*
 * Checks the functions that turn the facts of a market into the texts of a watch list row, and
 * those that read such texts back. Facts and a column layout go into the formatter, and the cells
 * are then looked up through a column map built from the same layout, so row and map have to agree
 * on which columns are hidden. Sorting, change detection, copying and the storing of widths are
 * tested on hand-made texts, without a window or a market.
 */
#include <app/watchlist/watch_list_rows.h>

#include <model/betting_math.h>
#include <model/date_time.h>

#include <gtest/gtest.h>

#include <map>

namespace {

// Reads UTF-8, since the currency signs take more than one byte there.
QString RowsL(const char* text) { return QString::fromUtf8(text); }

// The row tests start from this market and change just the facts they are about.
TWatchListMarketFacts OpenInPlayMarket()
{
    TWatchListMarketFacts facts;
    facts.Status = RowsL("OPEN");
    facts.InplayDelay = 5;
    facts.SelectionCount = 3;
    facts.TotalMatched = 12345.6;
    facts.StartTime = EncodeDateTime(2026, 12, 15, 18, 55, 0, 0);
    facts.FullName = RowsL("Ascot - 18:55 2m Hcap");
    return facts;
}

// The start time is the row's caption and the other columns follow in SubItems, hence the index
// less one. value() gives an empty text for an index out of range, so a hidden column, mapped to
// -1, reads as empty.
QString Cell(const TLIData& row, const TWatchListColumnMap& map, int id)
{
    return id == wcStartTime ? row.Caption : row.SubItems.value(map.ColIdToIdx(id) - 1);
}

TEST(WatchListRows, AnOpenMarketInPlayShowsItsStateCountAndVolume)
{
    const TColumnsArray columns = DefaultWatchListColumns();
    const TWatchListColumnMap map(columns);
    TWatchListRowContext context;
    context.CurrSign = RowsL("£");
    const TLIData row = FormatWatchListRow(OpenInPlayMarket(), columns, context);

    EXPECT_EQ(row.Caption, RowsL("15.12.26 18:55"));
    EXPECT_EQ(Cell(row, map, wcStatus), RowsL("ACTIVE"));
    // The cell keeps the in-play state as a number; the copied line turns 2 into Yes.
    EXPECT_EQ(Cell(row, map, wcInPlay), RowsL("2"));
    EXPECT_EQ(Cell(row, map, wcSelections), RowsL("3"));
    EXPECT_EQ(Cell(row, map, wcVolume), RowsL("£12,346"));
    EXPECT_EQ(Cell(row, map, wcMinPL), QString());
    EXPECT_EQ(Cell(row, map, wcTV), QString());
    // One cell for each column but the caption, then two extra ones: the start key that sorting
    // uses, and the status as it came, before OPEN is shown as ACTIVE.
    EXPECT_EQ(row.SubItems.size(), WLColumnCount - 1 + 2);
    EXPECT_EQ(row.SubItems.at(row.SubItems.size() - 2), DateTimeToMyDT(OpenInPlayMarket().StartTime));
    EXPECT_EQ(row.SubItems.last(), RowsL("OPEN"));
}

TEST(WatchListRows, AMarketWithLiveVideoIsMarked)
{
    TWatchListMarketFacts facts = OpenInPlayMarket();
    facts.HasTV = true;
    const TColumnsArray columns = DefaultWatchListColumns();
    EXPECT_EQ(Cell(FormatWatchListRow(facts, columns, {}), TWatchListColumnMap(columns), wcTV), RowsL("TV"));
}

TEST(WatchListRows, AClosedMarketWithoutAResultShowsNotAvailableAndCountsNothing)
{
    TWatchListMarketFacts facts = OpenInPlayMarket();
    facts.Status = RowsL("CLOSED");
    facts.MatchedCount = 2;
    facts.SettledOK = false;
    const TColumnsArray columns = DefaultWatchListColumns();
    const TWatchListColumnMap map(columns);
    const TLIData row = FormatWatchListRow(facts, columns, {});
    EXPECT_EQ(Cell(row, map, wcPL), RowsL("n/a"));
    EXPECT_EQ(Cell(row, map, wcStatus), RowsL("CLOSED"));
    EXPECT_EQ(WatchListCellValue(Cell(row, map, wcPL)), 0.0);

    // Settled: net or gross by the view setting.
    facts.SettledOK = true;
    facts.SettledGross = 12.5;
    facts.SettledNet = 11.88;
    TWatchListRowContext net;
    net.CurrSign = RowsL("£");
    net.NetPL = true;
    EXPECT_EQ(Cell(FormatWatchListRow(facts, columns, net), map, wcPL), RowsL("£11.88"));
    net.NetPL = false;
    EXPECT_EQ(Cell(FormatWatchListRow(facts, columns, net), map, wcPL), RowsL("£12.50"));
}

TEST(WatchListRows, HiddenColumnsLeaveTheirCellsOutAndTheMapsFollow)
{
    TColumnsArray columns = DefaultWatchListColumns();
    columns[wcSport].Visible = false;
    columns[wcStrategy].Visible = false; // always shown
    const TWatchListColumnMap map(columns);
    EXPECT_EQ(map.ColIdToIdx(wcSport), -1);
    // With the sport gone 19 columns remain, at 0 to 18. The start key and the status follow at 19
    // and 20, and 21 is past the end.
    EXPECT_EQ(map.ColIdToIdx(wcCountry), 2);
    EXPECT_EQ(map.ColIdToIdx(wcStrategy), 18);
    EXPECT_EQ(map.ColIdToIdx(WLStartKeyId), 19);
    EXPECT_EQ(map.ColIdxToId(20), WLStatusId);
    EXPECT_EQ(map.ColIdxToId(21), -1);
    EXPECT_EQ(map.ColIdToIdx(-1), -1);
    EXPECT_EQ(FormatWatchListRow(OpenInPlayMarket(), columns, {}).SubItems.size(), 18 + 2);
}

// Rows as texts by id.
struct TRow {
    std::map<int, QString> Cells;
    // The returned reader keeps a pointer to this row, so the row has to outlive it.
    TWatchListCellOf Of() const
    {
        return [this](int id) { return Cells.count(id) ? Cells.at(id) : QString(); };
    }
};

TRow MakeRow(const char* name, TDateTime start, const char* volume)
{
    TRow row;
    row.Cells[wcMarket] = RowsL(name);
    row.Cells[WLStartKeyId] = DateTimeToMyDT(start);
    row.Cells[wcVolume] = RowsL(volume);
    return row;
}

TEST(WatchListRows, SortingComparesNumbersAndBreaksTiesByStartThenName)
{
    const TDateTime early = EncodeDateTime(2026, 12, 15, 14, 0, 0, 0);
    const TDateTime late = EncodeDateTime(2026, 12, 15, 15, 0, 0, 0);
    const TRow small = MakeRow("B", late, "£987");
    const TRow big = MakeRow("A", early, "£1,234");
    // Compared as texts, £987 would come after £1,234, because 9 is greater than 1.
    EXPECT_LT(CompareWatchListRows(wcVolume, small.Of(), big.Of()), 0) << "numbers, not text";

    const TRow firstStart = MakeRow("Zeta", early, "£500");
    const TRow laterStart = MakeRow("Alpha", late, "£500");
    // With equal volumes the start decides before the name, though Zeta comes after Alpha.
    EXPECT_LT(CompareWatchListRows(wcVolume, firstStart.Of(), laterStart.Of()), 0);
    const TRow alpha = MakeRow("Alpha", early, "£500");
    EXPECT_LT(CompareWatchListRows(wcVolume, alpha.Of(), firstStart.Of()), 0);
    EXPECT_EQ(CompareWatchListRows(wcVolume, alpha.Of(), alpha.Of()), 0);

    // The TV column puts marked rows first; money cells read their numbers.
    TRow tv = alpha;
    tv.Cells[wcTV] = RowsL("TV");
    EXPECT_LT(CompareWatchListCells(wcTV, tv.Of(), alpha.Of()), 0);
    TRow loss = alpha, win = alpha;
    loss.Cells[wcPL] = RowsL("£-12.50");
    win.Cells[wcPL] = RowsL("£3.00");
    EXPECT_LT(CompareWatchListCells(wcPL, loss.Of(), win.Of()), 0);
    // An unreadable start key counts as 0.
    TRow broken = alpha;
    broken.Cells[WLStartKeyId] = RowsL("junk");
    EXPECT_LT(CompareWatchListCells(wcStartTime, broken.Of(), alpha.Of()), 0);
}

TEST(WatchListRows, ARowDiffersByCaptionCellsOrImage)
{
    TLIData shown{RowsL("15.12.26 18:55"), {RowsL("a"), RowsL("b")}, -1};
    TLIData fresh = shown;
    EXPECT_FALSE(WatchListRowDiffers(fresh, shown));
    fresh.SubItems[1] = RowsL("b ");
    EXPECT_FALSE(WatchListRowDiffers(fresh, shown)) << "trimmed";
    fresh.ImageIndex = WLActiveMarketImage;
    EXPECT_TRUE(WatchListRowDiffers(fresh, shown));
    fresh = shown;
    // An added cell is a difference even when it is empty.
    fresh.SubItems.append(QString());
    EXPECT_TRUE(WatchListRowDiffers(fresh, shown));
}

TEST(WatchListRows, CopyLinesNameTheInPlayStateInWords)
{
    // The second argument is the index of the in-play cell in the list, here 2.
    EXPECT_EQ(WatchListCopyLine({RowsL(" 15.12.26 "), RowsL("Ascot"), RowsL("2")}, 2), RowsL("15.12.26\tAscot\tYes"));
    EXPECT_EQ(WatchListCopyLine({RowsL("x"), RowsL("1")}, 1), RowsL("x\tGoing"));
    EXPECT_EQ(WatchListCopyLine({RowsL(""), RowsL("")}, 1), RowsL("No")) << "a TAB only after text";
}

TEST(WatchListRows, StoredWidthsDoNotDependOnTheScreen)
{
    // Widths are stored as for 96 dots per inch: 150 at 144 gives 150 * 96 / 144 = 100, and 101 at
    // 120 gives 80.8.
    EXPECT_EQ(StoreWatchListWidth(150, 144), RowsL("100"));
    EXPECT_EQ(StoreWatchListWidth(101, 120), RowsL("80.8"));
    int width = 0;
    ASSERT_TRUE(ReadWatchListWidth(RowsL("100"), 144, width));
    EXPECT_EQ(width, 150);
    // A decimal comma is read as well, and 75.5 is rounded to 76.
    ASSERT_TRUE(ReadWatchListWidth(RowsL("75,5"), 96, width));
    EXPECT_EQ(width, 76);
    // A text that is no number leaves the caller's width as it was.
    width = 42;
    EXPECT_FALSE(ReadWatchListWidth(RowsL("wide"), 96, width));
    EXPECT_EQ(width, 42);
}

TEST(WatchListRows, MoneyAndVolumeCellsAreEmptyForNothing)
{
    EXPECT_EQ(WatchListMoneyText(RowsL("£"), 0.0004), QString());
    EXPECT_EQ(WatchListMoneyText(RowsL("£"), -3.456), RowsL("£-3.46"));
    EXPECT_EQ(WatchListVolumeText(RowsL("€"), 0), QString());
    EXPECT_EQ(WatchListVolumeText(RowsL("€"), 1234567.4), RowsL("€1,234,567"));
    // The comma separates thousands in the first text and decimals in the second.
    EXPECT_EQ(WatchListCellValue(RowsL("£1,234.50")), 1234.5);
    EXPECT_EQ(WatchListCellValue(RowsL("£-12,5")), -12.5);
}

} // namespace

