#pragma once

#include <model/date_time.h>

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class TAutoMarket;
class TCustomMarketManager;
class TReadOnlyMarket;

// The rows of the Market Watch List window, computed apart from the window:
// the column records and their maps, one market's row texts, the comparison
// of a fresh row with the shown one, the sort comparisons, the total of the
// closed markets and the copy text.

inline constexpr int WLColumnCount = 20;
// Ids kept in the rows only, after the visible cells.
inline constexpr int WLStartKeyId = 20;
inline constexpr int WLStatusId = 21;
inline constexpr int WLIdCount = 22;

// Column ids.
enum TWatchListColId {
    wcStartTime, wcMarket, wcSport, wcCountry, wcDetails, wcInPlay, wcSelections, wcStatus,
    wcTV, wcBackBook, wcLayBook, wcVolume, wcMinPL, wcMaxPL, wcPL, wcPendingBets,
    wcUnmatchedBets, wcMatchedBets, wcLastRefresh, wcStrategy,
};

// The image of the active market (the shared enabled-images list).
inline constexpr int WLActiveMarketImage = 4;
inline constexpr char WLNotAvailable[] = "n/a";
inline constexpr char WLStatusText[] = "%1 market(s), %2 closed";
inline constexpr char WLTotalPLText[] = "Total P/L:";

struct TColInfo {
    bool Visible = true;
    QString Name;
    // Pixels at the screen's resolution.
    int Width = 0;
};
using TColumnsArray = std::array<TColInfo, WLColumnCount>;

// Every column visible, with its caption and width at 96 dpi.
TColumnsArray DefaultWatchListColumns();
// Ids that are always visible.
bool IsFixedWatchListColumn(int id);

// Which list column shows which id: hidden columns -1; ids 20 and 21 follow
// the last visible column.
class TWatchListColumnMap {
public:
    TWatchListColumnMap() = default;
    explicit TWatchListColumnMap(const TColumnsArray& columns);
    // -1 outside the map.
    int ColIdToIdx(int id) const;
    int ColIdxToId(int index) const;
    int VisibleCount() const { return static_cast<int>(FIdx2Id.size()) - 2; }

private:
    std::array<int, WLIdCount> FId2Idx {};
    std::vector<int> FIdx2Id;
};

enum TWatchListSortKind { wskText, wskDateTime, wskInteger, wskCustom };
TWatchListSortKind WatchListSortKind(int id);

// A row as computed: the Caption (start time), the cells of the visible
// columns after the first, then the start key and the stored status.
struct TLIData {
    QString Caption;
    QStringList SubItems;
    int ImageIndex = -1;
};

// What a row shows of one market, read under the market's locks.
struct TWatchListMarketFacts {
    int PendingCount = 0;
    int UnmatchedCount = 0;
    int MatchedCount = 0;
    QString FullName;
    QString Competition;
    QString Country;
    QString EventType;
    qint32 InplayDelay = 0;
    bool TurningInplay = false;
    QString Status;
    int SelectionCount = 0;
    TDateTime StartTime = 0;
    double BackBook = 0;
    double LayBook = 0;
    double TotalMatched = 0;
    bool RangeOK = false;
    double Worst = 0;
    double Best = 0;
    bool SettledOK = false;
    double SettledGross = 0;
    double SettledNet = 0;
    TDateTime LastRefresh = 0;
    QString StrategyName;
    bool Active = false;
    bool HasTV = false;
};

// What the window passes to every row.
struct TWatchListRowContext {
    QString CurrSign;
    bool NetPL = false;
    QString NotAvailable = QString::fromLatin1(WLNotAvailable);
};

// Reads the facts of a market; the P/L range only when `needRange`, the
// settled P/L only when `needSettled` and the market is closed. `manager`
// (may be none) says whether it is the active market.
TWatchListMarketFacts ReadWatchListFacts(TAutoMarket& market, bool needRange, bool needSettled,
                                         const TCustomMarketManager* manager);

// The row of the facts for the visible columns.
TLIData FormatWatchListRow(const TWatchListMarketFacts& facts, const TColumnsArray& columns,
                           const TWatchListRowContext& context);

// The texts of single cells.
QString WatchListMoneyText(const QString& currSign, double value);
QString WatchListVolumeText(const QString& currSign, double value);

// A fresh row differs from the shown one (caption, number of cells, the
// trimmed cells joined, or the image).
bool WatchListRowDiffers(const TLIData& fresh, const TLIData& shown);

// The comparison of two rows by a column id, ascending, before ties are
// broken: `row` gives a row's text of an id ("" when it has none).
using TWatchListCellOf = std::function<QString(int id)>;
int CompareWatchListCells(int id, const TWatchListCellOf& row1, const TWatchListCellOf& row2);
// The full ascending comparison: the column, then the start keys (not for
// id 0), then the market names (not for id 1).
int CompareWatchListRows(int id, const TWatchListCellOf& row1, const TWatchListCellOf& row2);

// A money cell as a number: every character but digits, ",", "-" and "."
// dropped, either decimal separator; 0 when unreadable.
double WatchListCellValue(const QString& text);

// One copied row: the trimmed cells joined by TAB, the in-play cell as
// "Yes", "Going" or "No".
QString WatchListCopyLine(const QStringList& cells, int inPlayIndex);

// Stored widths: text "0.####" of width x 96 / ppi; read back with either
// decimal separator, times ppi / 96, rounded; false for no number.
QString StoreWatchListWidth(int width, double ppi);
bool ReadWatchListWidth(const QString& text, double ppi, int& width);
