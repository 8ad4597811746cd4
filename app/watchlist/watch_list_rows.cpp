/*
 * Turns one watched market into a row of cell texts, and orders, compares and copies such rows.
 * Data flows one way: ReadWatchListFacts gathers plain values from the market, FormatWatchListRow
 * turns them into texts for the shown columns, and WatchListRowDiffers compares the result with
 * the row on screen. Sorting works on those finished texts, so the parsers here must read back
 * what the formatters wrote. The column map and the row formatter walk the column ids in the same
 * order, which keeps cell positions and ids in step.
 */
#include <app/watchlist/watch_list_rows.h>

#include <automation/apply_to_all.h>
#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <automation/market_manager.h>
#include <market/market_helpers.h>
#include <market/market_manager.h>
#include <model/betting_math.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <model/view_settings.h>
#include <ui/charts/tv_events.h>

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace {

struct TColumnDef {
    const char* Name;
    int Width;
    TWatchListSortKind Kind;
};

// The position in this table is the column id, so the entries must stay in the order of
// TWatchListColId.
constexpr std::array<TColumnDef, WLColumnCount> ColumnDefs = {{
    {"Start Time", 101, wskCustom},
    {"Market", 200, wskText},
    {"Sport", 100, wskText},
    {"Country", 50, wskText},
    {"Details", 100, wskText},
    {"In-play", 50, wskText},
    {"N", 32, wskInteger},
    {"Status", 80, wskText},
    {"TV", 38, wskCustom},
    {"Back Book %", 70, wskCustom},
    {"Lay Book %", 70, wskCustom},
    {"Volume", 80, wskCustom},
    {"Min. P/L", 70, wskCustom},
    {"Max. P/L", 70, wskCustom},
    {"P/L", 70, wskCustom},
    {"P. Bets", 50, wskInteger},
    {"U. Bets", 50, wskInteger},
    {"M. Bets", 50, wskInteger},
    {"Last Refresh", 80, wskDateTime},
    {"Strategy", 150, wskCustom},
}};

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

// Zero, negative and NaN values give a blank cell, since each of them fails the "greater than 0"
// test.
QString BookText(double value)
{
    return value > 0 ? FormatFloat(u"0.#", value) + QLatin1Char('%') : QString();
}

QString TimeText(TDateTime value, const char* pattern)
{
    return DateTimeToQDateTime(value).toString(QLatin1String(pattern));
}

// Only the three known states are translated, and OPEN is shown as ACTIVE; another status passes
// through as it came.
QString StatusCell(const QString& status)
{
    if (status == QLatin1String("OPEN"))
        return Tr("ACTIVE");
    if (status == QLatin1String("CLOSED") || status == QLatin1String("SUSPENDED"))
        return TranslateText(status);
    return status;
}

// Keeps the characters `keep` accepts.
template <class F> QString Kept(const QString& text, F keep)
{
    QString result;
    for (const QChar c : text)
        if (keep(c))
            result.append(c);
    return result;
}

double NumberOr0(const QString& text)
{
    double value = 0;
    if (TryLocaleStrToFloat(text, value))
        return value;
    QString swapped = text;
    swapped.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = swapped.toDouble(&ok);
    return ok ? value : 0;
}

// A NaN on either side compares as equal, because both tests are false.
int CompareNumbers(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A key that can't be parsed becomes time 0 instead of letting the exception escape into the sort.
TDateTime KeyTime(const QString& key)
{
    try {
        return MyDTToDateTime(key);
    } catch (const Exception&) {
        return 0;
    }
}

} // namespace

TColumnsArray DefaultWatchListColumns()
{
    TColumnsArray columns;
    for (int id = 0; id < WLColumnCount; ++id) {
        // The caption is translated at the time of the call, and Visible keeps its default of
        // true.
        columns[id].Name = Tr(ColumnDefs[id].Name);
        columns[id].Width = ColumnDefs[id].Width;
    }
    return columns;
}

bool IsFixedWatchListColumn(int id) { return id == wcStartTime || id == wcMarket || id == wcStrategy; }

// Ids outside the table, the two row-only ids among them, count as text.
TWatchListSortKind WatchListSortKind(int id)
{
    return id >= 0 && id < WLColumnCount ? ColumnDefs[id].Kind : wskText;
}

TWatchListColumnMap::TWatchListColumnMap(const TColumnsArray& columns)
{
    // Hidden columns must read as -1; the member's own initialiser would leave them at 0, a real
    // index.
    FId2Idx.fill(-1);
    // Indexes are given out in id order. With only Country (id 3) hidden, Details (id 4) lands on
    // index 3, and ids 20 and 21 land on 19 and 20.
    for (int id = 0; id < WLColumnCount; ++id)
        if (columns[id].Visible || IsFixedWatchListColumn(id)) {
            FId2Idx[id] = static_cast<int>(FIdx2Id.size());
            FIdx2Id.push_back(id);
        }
    // These two follow in the order in which FormatWatchListRow appends the start key and the
    // status.
    for (const int id : {WLStartKeyId, WLStatusId}) {
        FId2Idx[id] = static_cast<int>(FIdx2Id.size());
        FIdx2Id.push_back(id);
    }
}

int TWatchListColumnMap::ColIdToIdx(int id) const
{
    return id < 0 || id >= WLIdCount ? -1 : FId2Idx[id];
}

int TWatchListColumnMap::ColIdxToId(int index) const
{
    return index < 0 || index >= static_cast<int>(FIdx2Id.size()) ? -1 : FIdx2Id[index];
}

QString WatchListMoneyText(const QString& currSign, double value)
{
    return CompareDouble(value, 0) == 0 ? QString() : currSign + FormatFloat(u"0.00", value);
}

QString WatchListVolumeText(const QString& currSign, double value)
{
    // Written as a negation so that NaN also ends as a blank cell.
    if (!(value > 0))
        return {};
    // Adding 0.5 before the cast rounds to the nearest whole number. The loop then inserts commas
    // from the right: 1234567.5 becomes "1234568", then "1234,568", then "1,234,568".
    QString digits = QString::number(static_cast<qint64>(value + 0.5));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return currSign + digits;
}

// Collects plain values so that formatting needs no further access to the market. The two P/L
// results cost a calculation, so they run only on request; their OK flags stay false otherwise.
// Without a manager the cast below yields null, so the refresh time comes from LastRefresh() and
// the market is not active.
TWatchListMarketFacts ReadWatchListFacts(TAutoMarket& market, bool needRange, bool needSettled,
                                         const TCustomMarketManager* manager)
{
    TWatchListMarketFacts facts;
    // Pending covers three sources: the pending bets, the single stop losses and the stop losses
    // of the trading pairs.
    facts.PendingCount = market.PendingBets().Count() + market.PendingSingleStopLosses().Count()
        + market.TradingPairs().PendingStopLossTotalCount();
    facts.UnmatchedCount = market.UnmatchedBets().Count();
    facts.MatchedCount = market.MatchedBets().Count();
    facts.SelectionCount = market.Selections().Count();
    // Copied out of the locked block, so the TV lookup can run after the lock is gone.
    qint32 eventId = 0;
    {
        // The lock lives as long as `info`, so this block ends it before the calculations below,
        // which are handed the market itself.
        auto info = market.MarketInfo().ReadLocked();
        facts.FullName = info->GetFullMarketName();
        facts.Competition = info->CompName();
        facts.Country = info->CountryISO3();
        facts.EventType = info->EventTypeName();
        facts.InplayDelay = info->InplayDelay();
        facts.TurningInplay = info->TurningInplay();
        facts.Status = info->MarketStatus();
        facts.StartTime = info->MarketStartTime();
        facts.BackBook = info->BackBookPrc();
        facts.LayBook = info->LayBookPrc();
        facts.TotalMatched = info->TotalMatched();
        eventId = info->EventId();
    }
    facts.HasTV = HasTVEvent(eventId);
    if (needRange)
        facts.RangeOK = CalcMarketPLRange(&market, AppSettings().FManualNetPL, facts.Worst, facts.Best);
    // Relies on Status having been read above.
    if (needSettled && facts.Status == QLatin1String("CLOSED"))
        facts.SettledOK = CalcSettledMarketPL(&market, facts.SettledGross, facts.SettledNet);
    // The polling manager stamps each call it makes for the market; the
    // stream's data is stamped as it is applied.
    facts.LastRefresh = dynamic_cast<const TMarketManager*>(manager) ? market.GetLastAPICallTime()
                                                                     : market.LastRefresh();
    // The name comes from the strategy list, looked up by id; an assigned strategy that is no
    // longer listed leaves the name empty.
    if (const auto assigned = market.AutoStrategy())
        if (const auto listed = FindListedStrategy(assigned->Id()))
            facts.StrategyName = listed->StrategyName();
    facts.Active = manager && manager->ActiveMarket().get() == &market;
    return facts;
}

TLIData FormatWatchListRow(const TWatchListMarketFacts& facts, const TColumnsArray& columns,
                           const TWatchListRowContext& context)
{
    TLIData row;
    row.ImageIndex = facts.Active ? WLActiveMarketImage : -1;
    for (int id = 0; id < WLColumnCount; ++id) {
        // Must be the same test as in TWatchListColumnMap, or the cells would shift against the
        // column indexes.
        if (!columns[id].Visible && !IsFixedWatchListColumn(id))
            continue;
        QString text;
        switch (id) {
        // The start time is the caption, not a sub-item, so `continue` skips the append. A column
        // at map index n therefore has its text in SubItems[n - 1].
        case wcStartTime: row.Caption = TimeText(facts.StartTime, "dd.MM.yy hh:mm"); continue;
        case wcMarket: text = facts.FullName; break;
        case wcSport: text = facts.EventType; break;
        case wcCountry: text = facts.Country; break;
        case wcDetails: text = facts.Competition; break;
        case wcInPlay:
            // The cell holds a code: "2" for a delay of at least 1, "1" for a market due to turn
            // in-play, blank otherwise. The delay wins when both apply. WatchListCopyLine depends
            // on these codes.
            text = facts.InplayDelay >= 1 ? QStringLiteral("2")
                                          : (facts.TurningInplay ? QStringLiteral("1") : QString());
            break;
        case wcSelections: text = QString::number(facts.SelectionCount); break;
        case wcStatus: text = StatusCell(facts.Status); break;
        case wcTV: text = facts.HasTV ? QStringLiteral("TV") : QString(); break;
        case wcBackBook: text = BookText(facts.BackBook); break;
        case wcLayBook: text = BookText(facts.LayBook); break;
        case wcVolume: text = WatchListVolumeText(context.CurrSign, facts.TotalMatched); break;
        case wcMinPL:
            text = facts.RangeOK ? WatchListMoneyText(context.CurrSign, facts.Worst) : QString();
            break;
        case wcMaxPL:
            text = facts.RangeOK ? WatchListMoneyText(context.CurrSign, facts.Best) : QString();
            break;
        case wcPL:
            // Blank until the market is closed with matched bets; from then on a failed
            // calculation shows as NotAvailable, so it can't be mistaken for a zero result.
            if (facts.Status == QLatin1String("CLOSED") && facts.MatchedCount > 0)
                text = facts.SettledOK
                    ? WatchListMoneyText(context.CurrSign, context.NetPL ? facts.SettledNet : facts.SettledGross)
                    : context.NotAvailable;
            break;
        case wcPendingBets: text = QString::number(facts.PendingCount); break;
        case wcUnmatchedBets: text = QString::number(facts.UnmatchedCount); break;
        case wcMatchedBets: text = QString::number(facts.MatchedCount); break;
        case wcLastRefresh: text = facts.LastRefresh > 0 ? TimeText(facts.LastRefresh, "hh:mm:ss") : QString(); break;
        case wcStrategy: text = facts.StrategyName; break;
        default: break;
        }
        // Blank texts are appended too, because each visible column must fill its place.
        row.SubItems.append(text);
    }
    // The start key is what the start time sort reads, and the status is stored untranslated,
    // whether or not its column is visible.
    row.SubItems.append(DateTimeToMyDT(facts.StartTime));
    row.SubItems.append(facts.Status);
    return row;
}

// The sub-items include the start key and the raw status, so a status change counts even while the
// Status column is hidden.
bool WatchListRowDiffers(const TLIData& fresh, const TLIData& shown)
{
    return fresh.Caption != shown.Caption || fresh.SubItems.size() != shown.SubItems.size()
        || fresh.SubItems.join(QString()).trimmed() != shown.SubItems.join(QString()).trimmed()
        || fresh.ImageIndex != shown.ImageIndex;
}

// Reads back what WatchListMoneyText wrote. "-1,234.50" has a dot, so its comma is dropped, giving
// -1234.5, while "12,50" has a lone comma and becomes 12.5. A blank cell or "n/a" keeps no
// characters and sorts as 0.
double WatchListCellValue(const QString& text)
{
    const QString kept = Kept(text, [](QChar c) {
        return c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('.');
    });
    // Thousands separators of the volume-like cells go; a lone comma is a
    // decimal separator.
    QString number = kept;
    if (number.count(QLatin1Char(',')) == 1 && !number.contains(QLatin1Char('.')))
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    else
        number.remove(QLatin1Char(','));
    return NumberOr0(number);
}

int CompareWatchListCells(int id, const TWatchListCellOf& row1, const TWatchListCellOf& row2)
{
    const QLocale locale;
    switch (id) {
    case wcStartTime:
        // Compares the hidden keys, because captions that begin with the day would not sort by
        // date.
        return CompareNumbers(KeyTime(row1(WLStartKeyId)), KeyTime(row2(WLStartKeyId)));
    case wcTV:
        // Negated so that rows with "TV" come before blank ones in ascending order.
        return -QString::localeAwareCompare(row1(id), row2(id));
    case wcVolume: {
        // Keeps digits only. WatchListCellValue would take the lone comma of "1,234" for a decimal
        // separator and read 1.234.
        const auto digits = [](const QString& text) { return Kept(text, [](QChar c) { return c.isDigit(); }); };
        return CompareNumbers(NumberOr0(digits(row1(id))), NumberOr0(digits(row2(id))));
    }
    case wcBackBook:
    case wcLayBook: {
        const auto number = [](QString text) { return NumberOr0(text.remove(QLatin1Char('%')).trimmed()); };
        return CompareNumbers(number(row1(id)), number(row2(id)));
    }
    case wcMinPL:
    case wcMaxPL:
    case wcPL:
        return CompareNumbers(WatchListCellValue(row1(id)), WatchListCellValue(row2(id)));
    case wcStrategy:
        return QString::localeAwareCompare(row1(id), row2(id));
    case wcSelections:
    case wcPendingBets:
    case wcUnmatchedBets:
    case wcMatchedBets:
        // Compared as numbers, so "10" follows "9".
        return CompareNumbers(NumberOr0(row1(id)), NumberOr0(row2(id)));
    case wcLastRefresh:
        // The "hh:mm:ss" text has a fixed width, so plain text order is clock order; a blank cell
        // comes first.
        return QString::compare(row1(id), row2(id));
    default:
        return QString::localeAwareCompare(row1(id), row2(id));
    }
}

int CompareWatchListRows(int id, const TWatchListCellOf& row1, const TWatchListCellOf& row2)
{
    int result = CompareWatchListCells(id, row1, row2);
    // Ties are broken by start time and then by market name, skipping a key that was already the
    // main one.
    if (result == 0 && id != wcStartTime)
        result = CompareWatchListCells(wcStartTime, row1, row2);
    if (result == 0 && id != wcMarket)
        result = QString::localeAwareCompare(row1(wcMarket), row2(wcMarket));
    // localeAwareCompare promises only a sign, so the result is reduced to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

QString WatchListCopyLine(const QStringList& cells, int inPlayIndex)
{
    QString line;
    for (int i = 0; i < cells.size(); ++i) {
        QString cell = cells[i].trimmed();
        // An index of -1, which the map gives for a hidden column, matches no cell, so nothing is
        // reworded.
        if (i == inPlayIndex)
            cell = cell == QLatin1String("2") ? QStringLiteral("Yes")
                                              : (cell == QLatin1String("1") ? QStringLiteral("Going")
                                                                            : QStringLiteral("No"));
        if (!line.isEmpty())
            line.append(QLatin1Char('\t'));
        line.append(cell);
    }
    return line;
}

// Stored widths don't depend on the screen: 120 pixels at 144 ppi are stored as 80 and read back
// as 120. `ppi` must not be 0.
QString StoreWatchListWidth(int width, double ppi)
{
    return FormatFloat(u"0.####", width * 96.0 / ppi);
}

bool ReadWatchListWidth(const QString& text, double ppi, int& width)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    // `width` is left untouched on failure, so the caller keeps the value it had.
    if (!ok)
        return false;
    // Rounding makes up for the four stored decimals: 100 pixels at 144 ppi are stored as 66.6667,
    // which gives 100.00005 and so 100 again.
    width = static_cast<int>(std::lround(value * ppi / 96.0));
    return true;
}
