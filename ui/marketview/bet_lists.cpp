/*
 * Turns bets and pending orders into text rows for the bet lists, sorts those rows and derives the
 * extra texts drawn with them. The line functions write sub-items at the positions of TBetSubItem,
 * and after that sorting and drawing work from the texts alone, not from the bets. The Build
 * functions gather a whole list: they make the lines, average or merge them where asked, and sort
 * through SortBetLines and CompareBetLines. Numbers compared or added up later are therefore
 * parsed back from their formatted form, so a change of format or position in a line function also
 * affects the sorting and the cell texts.
 */
#include "bet_lists.h"

#include <model/bets.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/trading_words.h>
#include <model/translation.h>
#include <ui/controls/dpi_utils.h>

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

bool IsClassNamed(const QString& rowClassName, const QString& className)
{
    return rowClassName == className;
}

// Written straight from the date's parts: the lists format two times per bet
// at every price refresh.
namespace {

// The value in decimal, zeros before it up to `width` digits. Written digit
// by digit: the bet lists format every bet's times at each refresh.
void Digits(QString& text, int value, int width)
{
    // The digit loop below relies on non-negative remainders, since % of a negative value is zero
    // or negative in C++; negative values take the slower formatting route.
    if (value < 0) {
        text.append(QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')));
        return;
    }
    // Room for any non-negative 32-bit int, which has at most ten digits.
    char digits[16];
    int count = 0;
    // Testing at the end lets 0 still produce one digit. The digits come out lowest first: 407 is
    // stored as 7, 0, 4.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    // Padding depends on the digits found: 7 with width 2 gets one zero and becomes "07". A value
    // longer than the width is written whole, not cut.
    for (int i = count; i < width; ++i)
        text.append(QLatin1Char('0'));
    // Read backwards, because the lowest digit was stored first.
    while (count > 0)
        text.append(QLatin1Char(digits[--count]));
}

} // namespace

// The day is not padded while hour, minute and year are: five past nine on 3 March 2024 gives
// "09:05 3-Mar-24". The month names are fixed English text and do not pass through TranslateText.
QString BetListTime(TDateTime value)
{
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const TDateTimeParts parts = DecodeDateTime(value);
    QString text;
    text.reserve(16);
    Digits(text, parts.Hour, 2);
    text.append(QLatin1Char(':'));
    Digits(text, parts.Minute, 2);
    text.append(QLatin1Char(' '));
    text.append(QString::number(parts.Day));
    text.append(QLatin1Char('-'));
    // Months count from 1 and the table from 0; the remainder keeps the index inside the twelve
    // names for any month from 1 up.
    text.append(QLatin1String(Months[(parts.Month - 1) % 12]));
    text.append(QLatin1Char('-'));
    Digits(text, parts.Year % 100, 2);
    return text;
}

// Each part has a fixed width and the largest unit comes first, so comparing two stamps as plain
// text orders them by time. NewestFirst relies on this; dropping the padding or swapping parts
// would break the sort by time.
QString BetListStamp(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    QString text;
    text.reserve(17);
    Digits(text, parts.Year, 4);
    Digits(text, parts.Month, 2);
    Digits(text, parts.Day, 2);
    Digits(text, parts.Hour, 2);
    Digits(text, parts.Minute, 2);
    Digits(text, parts.Second, 2);
    Digits(text, parts.MilliSecond, 3);
    return text;
}

namespace {

// The sign stands directly before the number. Code that needs the amount again must go through
// BetListAmount, which drops the sign.
QString Money(const QString& sign, double value) { return sign + FormatDecimal2(value); }

QString SideCode(TBidType side) { return BidTypeWord(side); }

// The sub-items every exchange bet row shares (0 to 12).
QStringList ExchangeBetSubItems(const TSingleBet& bet, const QString& sign, TDateTime infoTime)
{
    // The position of each entry is its TBetSubItem index, so entries can't be moved or left out
    // without changing the enum. The two "none" texts hold the places of bsTrailing and
    // bsClassName, which have no meaning for an exchange bet, and keep the placed stamp at index
    // 12.
    return {FormatDecimal2(bet.Odds()),
            Money(sign, bet.Stake()),
            bet.BetRefId(),
            SideCode(bet.BidType()),
            QString::number(bet.ContenderId()),
            BetListTime(infoTime),
            FormatDecimal2(bet.Handicap()),
            BetPersistenceWord(bet.BetPersistence()),
            BetCategoryWord(bet.BetCategory()),
            Money(sign, bet.BSPLiability()),
            QStringLiteral("none"),
            QStringLiteral("none"),
            BetListStamp(bet.PlacedDate())};
}

} // namespace

TAHPLLine UnmatchedBetLine(const TSingleBet& bet, const QString& name, const QString& sign)
{
    TAHPLLine line;
    line.Caption = name;
    line.SubItems = ExchangeBetSubItems(bet, sign, bet.PlacedDate());
    return line;
}

// Shows the matched time as its info and appends the matched stamp as index 13, which the other
// kinds of line don't have. Sorting by match time therefore works on matched lines only; on others
// CompareBetLines raises.
TAHPLLine MatchedBetLine(const TSingleBet& bet, const QString& name, const QString& sign)
{
    TAHPLLine line;
    line.Caption = name;
    line.SubItems = ExchangeBetSubItems(bet, sign, bet.MatchedDate());
    line.SubItems.append(BetListStamp(bet.MatchedDate()));
    return line;
}

// Fills the same thirteen positions as an exchange bet, so sorting and drawing treat both alike.
// There is no bet reference yet, hence "none", and the info names the bet it waits for instead of
// a time. The class name at bsClassName is what tells pending kinds apart later.
TAHPLLine PendingBetLine(const TPendingBet& bet, const QString& name, const QString& sign)
{
    TAHPLLine line;
    line.Caption = name;
    line.SubItems = {FormatDecimal2(bet.Odds()),
                     Money(sign, bet.Stake()),
                     QStringLiteral("none"),
                     SideCode(bet.BidType()),
                     QString::number(bet.ContenderId()),
                     TranslateText(QStringLiteral("waiting for bet #%1 is matched")).arg(bet.FirstBetRef()),
                     FormatDecimal2(bet.Handicap()),
                     BetPersistenceWord(bet.BetPersistence()),
                     BetCategoryWord(bet.BetCategory()),
                     FormatDecimal2(bet.BSPLiability()),
                     QStringLiteral("FALSE"),
                     QLatin1String(PendingBetClass),
                     BetListStamp(bet.CreationTime())};
    return line;
}

// The odds position holds the trigger price, so the list shows and sorts by the price that sets
// the order off. The price at which the bet is then placed appears only inside the info text. The
// "TRUE" or "FALSE" at bsTrailing is read back by PendingRowTag to choose between "TSL" and "SL".
TAHPLLine PairStopLossLine(const TPendingStopLossBet& order, const QString& name, const QString& sign)
{
    TAHPLLine line;
    line.Caption = name;
    const QString info = order.Trailing() ? TranslateText(QStringLiteral("trailing stop loss, place at %1"))
                                          : TranslateText(QStringLiteral("stop loss bet, place at %1"));
    line.SubItems = {FormatDecimal2(order.TriggerAt()),
                     Money(sign, order.Stake()),
                     QStringLiteral("none"),
                     SideCode(order.BetType()),
                     QString::number(order.SelectionId()),
                     info.arg(FormatDecimal2(order.Odds())),
                     FormatDecimal2(order.Handicap()),
                     BetPersistenceWord(order.BetPersistence()),
                     BetCategoryWord(bcE),
                     QStringLiteral("0"),
                     order.Trailing() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                     QLatin1String(PendingStopLossClass),
                     BetListStamp(order.CreationTime())};
    return line;
}

// Laid out like a pair's stop loss, with the trigger price as odds and the placing price in the
// info text. Trailing is fixed at "FALSE", and the class name alone earns it the "SSL" tag.
TAHPLLine SingleStopLossLine(const TPendingSingleStopLossBet& order, const QString& name, const QString& sign)
{
    TAHPLLine line;
    line.Caption = name;
    line.SubItems = {FormatDecimal2(order.TriggerAt()),
                     Money(sign, order.Stake()),
                     QStringLiteral("none"),
                     SideCode(order.BetType()),
                     QString::number(order.SelectionId()),
                     TranslateText(QStringLiteral("place at %1")).arg(FormatDecimal2(order.Odds())),
                     FormatDecimal2(order.Handicap()),
                     BetPersistenceWord(order.BetPersistence()),
                     BetCategoryWord(bcE),
                     QStringLiteral("0"),
                     QStringLiteral("FALSE"),
                     QLatin1String(PendingSingleStopLossClass),
                     BetListStamp(order.CreationTime())};
    return line;
}

// The name function is asked with both runner and handicap, since the same runner can appear on
// several handicap lines.
TAHPLLines BuildUnmatchedLines(const TSingleBets& bets, const TBetNameFunc& name, const QString& sign,
                               TSortBetField field, TSortOrder order)
{
    TAHPLLines lines;
    lines.reserve(static_cast<std::size_t>(bets.Count()));
    for (int i = 0; i < bets.Count(); ++i) {
        const TSingleBet& bet = bets[i];
        lines.push_back(UnmatchedBetLine(bet, name(bet.ContenderId(), bet.Handicap()), sign));
    }
    SortBetLines(blUnmatched, field, order, lines);
    return lines;
}

namespace {

// Running totals for the matched bets of one runner, handicap and side. WinProfit is the result if
// the runner wins, negative for lays. First points into the caller's bets and is used only while
// BuildMatchedLines runs.
struct TAverage {
    qint32 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Stake = 0;
    double WinProfit = 0;
    const TSingleBet* First = nullptr;
};

} // namespace

// Works in one of two ways. With AverageOdds each runner, handicap and side becomes one line, and
// Consolidated, Field and Order are not consulted. Otherwise each bet gives a line, merged with an
// earlier one when consolidated, and the result is sorted by the chosen field.
TAHPLLines BuildMatchedLines(const TSingleBets& bets, const TBetNameFunc& name, const TGridRowFunc& gridRow,
                             const QString& sign, const TMatchedLinesOptions& options)
{
    TAHPLLines lines;
    if (options.AverageOdds) {
        std::vector<TAverage> groups;
        for (int i = 0; i < bets.Count(); ++i) {
            const TSingleBet& bet = bets[i];
            // Handicaps are doubles, so they are matched within 0.001 rather than exactly; runner
            // and side must be equal.
            auto group = std::find_if(groups.begin(), groups.end(), [&bet](const TAverage& g) {
                return g.SelectionId == bet.ContenderId() && std::fabs(g.Handicap - bet.Handicap()) < 0.001
                    && g.Side == bet.BidType();
            });
            if (group == groups.end()) {
                groups.push_back({bet.ContenderId(), bet.Handicap(), bet.BidType(), 0, 0, &bet});
                // Adding to the vector may move its storage and invalidate iterators, so the new
                // group is looked up again before use.
                group = groups.end() - 1;
            }
            group->Stake += bet.Stake();
            // The result if the runner wins. Backing 10 at 3.0 adds 10 * 2 = 20; laying 10 at 3.0
            // adds 10 - 30 = -20.
            group->WinProfit += bet.BidType() == btBack ? bet.Stake() * (bet.Odds() - 1)
                                                        : bet.Stake() - bet.Stake() * bet.Odds();
        }
        // Runners follow the grid, with backs before lays on the same row. Groups that still tie
        // keep the order in which their first bets came.
        std::stable_sort(groups.begin(), groups.end(), [&gridRow](const TAverage& a, const TAverage& b) {
            const int rowA = gridRow(a.SelectionId, a.Handicap);
            const int rowB = gridRow(b.SelectionId, b.Handicap);
            if (rowA != rowB)
                return rowA < rowB;
            return a.Side == btBack && b.Side == btLay;
        });
        for (const TAverage& group : groups) {
            // The stake is the divisor below, so a group without a positive stake gets no line.
            if (group.Stake <= 0)
                continue;
            // Gives the stake-weighted average odds. Backs of 10 at 2.0 and 30 at 3.0 total a
            // profit of 70 on a stake of 40, so (70 + 40) / 40 = 2.75. The same bets as lays total
            // -70, and (40 + 70) / 40 is 2.75 again.
            const double odds = group.Side == btBack ? (group.WinProfit + group.Stake) / group.Stake
                                                     : (group.Stake - group.WinProfit) / group.Stake;
            TSingleBet average;
            // The first bet supplies the fields that are not averaged, such as side, persistence
            // and category. Reference and dates belong to a single bet, so they are reset before
            // the line is made.
            average.Assign(*group.First);
            average.SetBetRefId(QStringLiteral("0"));
            average.SetPlacedDate(0);
            average.SetMatchedDate(0);
            average.SetStake(group.Stake);
            TAHPLLine line = MatchedBetLine(average, name(group.SelectionId, group.Handicap), sign);
            // MatchedBetLine has written the first bet's odds here; the average replaces them,
            // with three decimals instead of two.
            line.SubItems[bsOdds] = FormatDecimal(odds, 3);
            lines.push_back(std::move(line));
        }
        // Returned in grid order, without passing through SortBetLines.
        return lines;
    }
    for (int i = 0; i < bets.Count(); ++i) {
        const TSingleBet& bet = bets[i];
        TAHPLLine line = MatchedBetLine(bet, name(bet.ContenderId(), bet.Handicap()), sign);
        if (options.Consolidated) {
            // Compares the formatted texts, so parts whose odds agree after formatting to two
            // decimals count as the same price.
            auto same = std::find_if(lines.begin(), lines.end(), [&line](const TAHPLLine& l) {
                return l.SubItems[bsBetRef] == line.SubItems[bsBetRef] && l.SubItems[bsOdds] == line.SubItems[bsOdds]
                    && l.SubItems[bsSide] == line.SubItems[bsSide];
            });
            if (same != lines.end()) {
                // The total so far exists only as text, so it is parsed, increased and formatted
                // again. The merged line keeps the time and stamp of the first part found, which
                // is what the sort then uses.
                same->SubItems[bsStake] = Money(sign, BetListAmount(same->SubItems[bsStake]) + bet.Stake());
                continue;
            }
        }
        lines.push_back(std::move(line));
    }
    SortBetLines(blMatched, options.Field, options.Order, lines);
    return lines;
}

// Everything but digits and the two separators is dropped, including currency signs, spaces and a
// minus, so the result carries no sign. Text that can't be read as a number counts as 0.
double BetListAmount(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('.'))
            digits.append(c);
    }
    double value = 0;
    return TryLocaleStrToFloat(digits, value) ? value : 0;
}

namespace {

const QString& Needed(const TAHPLLine& line, int index, const char* error)
{
    // A line too short for the wanted field raises instead of reading past its end. The reference
    // returned points into the line, so it is good only as long as the line is unchanged.
    if (line.SubItems.size() <= index)
        throw Exception(QLatin1String(error));
    return line.SubItems[index];
}

// Needs nothing but operator<, so it serves both texts and numbers.
template <class T> int Sign(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Newest first: the later stamp sorts first.
int NewestFirst(const TAHPLLine& x, const TAHPLLine& y, int index, const char* error)
{
    // Stamps have fixed-width parts, so text order is time order; the minus turns it round to put
    // the later one first.
    return -Sign(Needed(x, index, error), Needed(y, index, error));
}

// For texts without a currency sign, such as odds; unreadable text counts as 0.
double Number(const QString& text)
{
    double value = 0;
    return TryLocaleStrToFloat(text, value) ? value : 0;
}

} // namespace

// Works out the ascending result first, settles a tie by time, and reverses last. Lines of
// different kinds should not be mixed, because the kind decides which stamp settles ties.
int CompareBetLines(TBetListKind kind, TSortBetField field, TSortOrder order, const TAHPLLine& x,
                    const TAHPLLine& y)
{
    int result = 0;
    switch (field) {
    case sfSelection:
        result = Sign(x.Caption, y.Caption);
        break;
    case sfBetPlaced:
        result = NewestFirst(x, y, bsPlacedStamp, "Unknown CreationTime");
        break;
    case sfBetType:
        result = Sign(Needed(x, bsSide, "Unknown BetType"), Needed(y, bsSide, "Unknown BetType"));
        break;
    case sfOdds:
        result = Sign(Number(Needed(x, bsOdds, "Unknown Odds")), Number(Needed(y, bsOdds, "Unknown Odds")));
        break;
    case sfStake:
        // Read as amounts, since as text "10.00" would sort before "9.00". Unlike the other
        // sub-item fields, a missing stake doesn't raise.
        result = Sign(BetListAmount(x.SubItems.value(bsStake)), BetListAmount(y.SubItems.value(bsStake)));
        break;
    case sfBetRefId:
        // Compared as numbers, because as text a shorter id could sort above a longer one. A
        // reference that is not a number, such as "none", becomes 0, so those rows tie and fall
        // through to the time.
        result = -Sign(Needed(x, bsBetRef, "Unknown BetRefId").trimmed().toLongLong(),
                       Needed(y, bsBetRef, "Unknown BetRefId").trimmed().toLongLong());
        break;
    case sfBetMatched:
        result = NewestFirst(x, y, bsMatchedStamp, "Unknown TimeMatched");
        break;
    }
    // Matched lines settle a tie by match time and the others by placing time. When the tied field
    // was that very time, a second comparison would tell nothing new and is left out.
    if (result == 0) {
        if (kind == blMatched && field != sfBetMatched)
            result = NewestFirst(x, y, bsMatchedStamp, "Unknown TimeMatched");
        else if (kind != blMatched && field != sfBetPlaced)
            result = NewestFirst(x, y, bsPlacedStamp, "Unknown CreationTime");
    }
    // The reversal comes after the tie-break, so descending order also turns round the rows with
    // equal values: oldest first among equals.
    return order == soDesc ? -result : result;
}

// Rows that compare equal even by time keep the order they came in, in both directions, so
// repeated refreshes do not shuffle them.
void SortBetLines(TBetListKind kind, TSortBetField field, TSortOrder order, TAHPLLines& lines)
{
    std::stable_sort(lines.begin(), lines.end(), [&](const TAHPLLine& x, const TAHPLLine& y) {
        return CompareBetLines(kind, field, order, x, y) < 0;
    });
}

QString BetSectionCaption(const QString& name, int count)
{
    return count > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(count) : name;
}

int BetAmountWidth(const QFont& listFont, const QString& amount)
{
    // The rows' compact bold font, and the cell's margins on both sides.
    QFont rowFont = listFont;
    // Must match the font the rows are drawn with; a width measured in the list's own font could
    // be too narrow for the bold text.
    rowFont.setPixelSize(ScaleToScreenDPI(11));
    rowFont.setBold(true);
    return QFontMetrics(rowFont).horizontalAdvance(amount) + 6;
}

// The special cases apply to unmatched rows only; other kinds show the stored odds and stake.
// Sub-items are read with value(), so a short row gives an empty text rather than an error.
QString BetCellText(TBetListKind kind, int column, const QStringList& subItems)
{
    const QString& category = subItems.value(bsCategory);
    if (kind == blUnmatched && column == 1 && category == QLatin1String("MOC"))
        return QStringLiteral(" - ");
    // Covers both starting-price kinds. A limit-on-close bet therefore keeps its limit price in
    // column 1, while column 2 shows its liability.
    if (kind == blUnmatched && column == 2 && category != QLatin1String("E"))
        return subItems.value(bsBSPLiability);
    return subItems.value(column == 1 ? bsOdds : bsStake);
}

// The kind is read back from the class name the line functions stored. Only a pair's stop loss
// looks at the trailing flag; a follow-up bet matches neither name and gets no tag.
QString PendingRowTag(const QStringList& subItems)
{
    const QString& kind = subItems.value(bsClassName);
    if (IsClassNamed(kind, QLatin1String(PendingSingleStopLossClass)))
        return QStringLiteral("SSL");
    if (kind == QLatin1String(PendingStopLossClass))
        return subItems.value(bsTrailing) == QLatin1String("TRUE") ? QStringLiteral("TSL") : QStringLiteral("SL");
    return QString();
}

QString BetInfoLine(TBetListKind kind, const QStringList& subItems)
{
    // Both values go into one arg() call, which fills the places in a single pass, so a percent
    // sign in the first value is not taken for a placeholder.
    if (kind == blUnmatched)
        return TranslateText(QStringLiteral("Ref: %1  Bet placed: %2")).arg(subItems.value(bsBetRef), subItems.value(bsInfo));
    if (kind == blMatched)
        return TranslateText(QStringLiteral("Ref: %1  Bet matched: %2")).arg(subItems.value(bsBetRef), subItems.value(bsInfo));
    return subItems.value(bsInfo);
}

// Label and value are returned apart, and both are set on every path. The category decides first:
// persistence is shown only for category "E".
void BetKindLine(const QStringList& subItems, QString& label, QString& value)
{
    const QString& category = subItems.value(bsCategory);
    if (category != QLatin1String("E")) {
        label = TranslateText(QStringLiteral("SP Bet")) + QLatin1Char(' ');
        // Any category other than "E" and "MOC" reads as Limit on Close.
        value = QLatin1Char('(')
            + TranslateText(category == QLatin1String("MOC") ? QStringLiteral("Market on Close")
                                                             : QStringLiteral("Limit on Close"))
            + QLatin1Char(')');
        return;
    }
    label = TranslateText(QStringLiteral("Bet Persistence")) + QStringLiteral(": ");
    // "IP" and "SP" have their own wording; any other word, or a missing one, reads as None.
    const QString& word = subItems.value(bsPersistence);
    value = TranslateText(word == QLatin1String("IP")   ? QStringLiteral("Keep")
                          : word == QLatin1String("SP") ? QStringLiteral("Take SP")
                                                        : QStringLiteral("None"));
}
