#include <app/watchlist/watch_list_rows.h>

#include <model/betting_math.h>
#include <model/date_time.h>

#include <gtest/gtest.h>

#include <map>

namespace {

QString L(const char* text) { return QString::fromUtf8(text); }

TWatchListMarketFacts OpenInPlayMarket()
{
    TWatchListMarketFacts facts;
    facts.Status = L("OPEN");
    facts.InplayDelay = 5;
    facts.SelectionCount = 3;
    facts.TotalMatched = 12345.6;
    facts.StartTime = EncodeDateTime(2026, 12, 15, 18, 55, 0, 0);
    facts.FullName = L("Ascot - 18:55 2m Hcap");
    return facts;
}

QString Cell(const TLIData& row, const TWatchListColumnMap& map, int id)
{
    return id == wcStartTime ? row.Caption : row.SubItems.value(map.ColIdToIdx(id) - 1);
}

TEST(WatchListRows, AnOpenMarketInPlayShowsItsStateCountAndVolume)
{
    const TColumnsArray columns = DefaultWatchListColumns();
    const TWatchListColumnMap map(columns);
    TWatchListRowContext context;
    context.CurrSign = L("£");
    const TLIData row = FormatWatchListRow(OpenInPlayMarket(), columns, context);

    EXPECT_EQ(row.Caption, L("15.12.26 18:55"));
    EXPECT_EQ(Cell(row, map, wcStatus), L("ACTIVE"));
    EXPECT_EQ(Cell(row, map, wcInPlay), L("2"));
    EXPECT_EQ(Cell(row, map, wcSelections), L("3"));
    EXPECT_EQ(Cell(row, map, wcVolume), L("£12,346"));
    EXPECT_EQ(Cell(row, map, wcMinPL), QString());
    EXPECT_EQ(Cell(row, map, wcTV), QString());
    EXPECT_EQ(row.SubItems.size(), WLColumnCount - 1 + 2);
    EXPECT_EQ(row.SubItems.at(row.SubItems.size() - 2), DateTimeToMyDT(OpenInPlayMarket().StartTime));
    EXPECT_EQ(row.SubItems.last(), L("OPEN"));
}

TEST(WatchListRows, AMarketWithLiveVideoIsMarked)
{
    TWatchListMarketFacts facts = OpenInPlayMarket();
    facts.HasTV = true;
    const TColumnsArray columns = DefaultWatchListColumns();
    EXPECT_EQ(Cell(FormatWatchListRow(facts, columns, {}), TWatchListColumnMap(columns), wcTV), L("TV"));
}

TEST(WatchListRows, AClosedMarketWithoutAResultShowsNotAvailableAndCountsNothing)
{
    TWatchListMarketFacts facts = OpenInPlayMarket();
    facts.Status = L("CLOSED");
    facts.MatchedCount = 2;
    facts.SettledOK = false;
    const TColumnsArray columns = DefaultWatchListColumns();
    const TWatchListColumnMap map(columns);
    const TLIData row = FormatWatchListRow(facts, columns, {});
    EXPECT_EQ(Cell(row, map, wcPL), L("n/a"));
    EXPECT_EQ(Cell(row, map, wcStatus), L("CLOSED"));
    EXPECT_EQ(WatchListCellValue(Cell(row, map, wcPL)), 0.0);

    // Settled: net or gross by the view setting.
    facts.SettledOK = true;
    facts.SettledGross = 12.5;
    facts.SettledNet = 11.88;
    TWatchListRowContext net;
    net.CurrSign = L("£");
    net.NetPL = true;
    EXPECT_EQ(Cell(FormatWatchListRow(facts, columns, net), map, wcPL), L("£11.88"));
    net.NetPL = false;
    EXPECT_EQ(Cell(FormatWatchListRow(facts, columns, net), map, wcPL), L("£12.50"));
}

TEST(WatchListRows, HiddenColumnsLeaveTheirCellsOutAndTheMapsFollow)
{
    TColumnsArray columns = DefaultWatchListColumns();
    columns[wcSport].Visible = false;
    columns[wcStrategy].Visible = false; // always shown
    const TWatchListColumnMap map(columns);
    EXPECT_EQ(map.ColIdToIdx(wcSport), -1);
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
    TWatchListCellOf Of() const
    {
        return [this](int id) { return Cells.count(id) ? Cells.at(id) : QString(); };
    }
};

TRow MakeRow(const char* name, TDateTime start, const char* volume)
{
    TRow row;
    row.Cells[wcMarket] = L(name);
    row.Cells[WLStartKeyId] = DateTimeToMyDT(start);
    row.Cells[wcVolume] = L(volume);
    return row;
}

TEST(WatchListRows, SortingComparesNumbersAndBreaksTiesByStartThenName)
{
    const TDateTime early = EncodeDateTime(2026, 12, 15, 14, 0, 0, 0);
    const TDateTime late = EncodeDateTime(2026, 12, 15, 15, 0, 0, 0);
    const TRow small = MakeRow("B", late, "£987");
    const TRow big = MakeRow("A", early, "£1,234");
    EXPECT_LT(CompareWatchListRows(wcVolume, small.Of(), big.Of()), 0) << "numbers, not text";

    const TRow firstStart = MakeRow("Zeta", early, "£500");
    const TRow laterStart = MakeRow("Alpha", late, "£500");
    EXPECT_LT(CompareWatchListRows(wcVolume, firstStart.Of(), laterStart.Of()), 0);
    const TRow alpha = MakeRow("Alpha", early, "£500");
    EXPECT_LT(CompareWatchListRows(wcVolume, alpha.Of(), firstStart.Of()), 0);
    EXPECT_EQ(CompareWatchListRows(wcVolume, alpha.Of(), alpha.Of()), 0);

    // The TV column puts marked rows first; money cells read their numbers.
    TRow tv = alpha;
    tv.Cells[wcTV] = L("TV");
    EXPECT_LT(CompareWatchListCells(wcTV, tv.Of(), alpha.Of()), 0);
    TRow loss = alpha, win = alpha;
    loss.Cells[wcPL] = L("£-12.50");
    win.Cells[wcPL] = L("£3.00");
    EXPECT_LT(CompareWatchListCells(wcPL, loss.Of(), win.Of()), 0);
    // An unreadable start key counts as 0.
    TRow broken = alpha;
    broken.Cells[WLStartKeyId] = L("junk");
    EXPECT_LT(CompareWatchListCells(wcStartTime, broken.Of(), alpha.Of()), 0);
}

TEST(WatchListRows, ARowDiffersByCaptionCellsOrImage)
{
    TLIData shown{L("15.12.26 18:55"), {L("a"), L("b")}, -1};
    TLIData fresh = shown;
    EXPECT_FALSE(WatchListRowDiffers(fresh, shown));
    fresh.SubItems[1] = L("b ");
    EXPECT_FALSE(WatchListRowDiffers(fresh, shown)) << "trimmed";
    fresh.ImageIndex = WLActiveMarketImage;
    EXPECT_TRUE(WatchListRowDiffers(fresh, shown));
    fresh = shown;
    fresh.SubItems.append(QString());
    EXPECT_TRUE(WatchListRowDiffers(fresh, shown));
}

TEST(WatchListRows, CopyLinesNameTheInPlayStateInWords)
{
    EXPECT_EQ(WatchListCopyLine({L(" 15.12.26 "), L("Ascot"), L("2")}, 2), L("15.12.26\tAscot\tYes"));
    EXPECT_EQ(WatchListCopyLine({L("x"), L("1")}, 1), L("x\tGoing"));
    EXPECT_EQ(WatchListCopyLine({L(""), L("")}, 1), L("No")) << "a TAB only after text";
}

TEST(WatchListRows, StoredWidthsDoNotDependOnTheScreen)
{
    EXPECT_EQ(StoreWatchListWidth(150, 144), L("100"));
    EXPECT_EQ(StoreWatchListWidth(101, 120), L("80.8"));
    int width = 0;
    ASSERT_TRUE(ReadWatchListWidth(L("100"), 144, width));
    EXPECT_EQ(width, 150);
    ASSERT_TRUE(ReadWatchListWidth(L("75,5"), 96, width));
    EXPECT_EQ(width, 76);
    width = 42;
    EXPECT_FALSE(ReadWatchListWidth(L("wide"), 96, width));
    EXPECT_EQ(width, 42);
}

TEST(WatchListRows, MoneyAndVolumeCellsAreEmptyForNothing)
{
    EXPECT_EQ(WatchListMoneyText(L("£"), 0.0004), QString());
    EXPECT_EQ(WatchListMoneyText(L("£"), -3.456), L("£-3.46"));
    EXPECT_EQ(WatchListVolumeText(L("€"), 0), QString());
    EXPECT_EQ(WatchListVolumeText(L("€"), 1234567.4), L("€1,234,567"));
    EXPECT_EQ(WatchListCellValue(L("£1,234.50")), 1234.5);
    EXPECT_EQ(WatchListCellValue(L("£-12,5")), -12.5);
}

} // namespace

