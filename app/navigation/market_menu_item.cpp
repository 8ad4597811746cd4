/*
 * Creates, captions, orders and draws menu items. Sorting goes through comparators that return a
 * sign, one for the menu tree and one for My Markets, both comparing start times by the
 * millisecond before names. Text drawing shares one layout pass between measuring and painting.
 */
#include "app/navigation/market_menu_item.h"

#include <model/date_time.h>

// The list owns the item. The returned pointer survives later additions, since growth moves the
// owning pointers and not the items.
TNewBFMenuItem* TNewBFMenuItems::Add(TNewBFMenuItem* parent)
{
    FItems.push_back(std::make_unique<TNewBFMenuItem>());
    FItems.back()->ParentItem = parent;
    return FItems.back().get();
}

QString TNewBFMenuItem::ItemNameWithTime() const
{
    if (LocalStartTime <= 0)
        return ItemName;
    TDateTimeParts parts = DecodeDateTime(LocalStartTime);
    // ItemName goes in last, so a "%1" inside it is not taken for a placeholder. A start at 14:05
    // gives "14:05 Ascot R1".
    return QStringLiteral("%1:%2 %3")
        .arg(parts.Hour, 2, 10, QLatin1Char('0'))
        .arg(parts.Minute, 2, 10, QLatin1Char('0'))
        .arg(ItemName);
}

#include "app/navigation/market_menu_data.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

// "Ascot R3" becomes "Ascot", the code CardSuffix added being the last word. A name without such a
// word is returned untouched, repeated blanks included.
QString StripRaceCode(const QString& name)
{
    QStringList words = name.split(QLatin1Char(' '));
    const QString last = words.isEmpty() ? QString() : words.last().trimmed();
    if (last.size() >= 2 && last[0] == QLatin1Char('R') && last[1].isDigit()) {
        words.removeLast();
        words.removeAll(QString());
        return words.join(QLatin1Char(' '));
    }
    return name;
}

namespace {

bool UnderHorseCard(const TNewBFMenuItem* item)
{
    for (; item; item = item->ParentItem)
        if (item->ItemId == MenuDocument::HorseCardGroupId)
            return true;
    return false;
}

QString SortKey(const TNewBFMenuItem* item)
{
    return item->MenuItemType == itMarket && UnderHorseCard(item) ? StripRaceCode(item->ItemName) : item->ItemName;
}

int CompareTimes(TDateTime a, TDateTime b)
{
    // Rounding to whole milliseconds lets times that differ by a tiny floating-point error tie, so
    // the names decide.
    const qint64 ma = qRound64(a * MSecsPerDay);
    const qint64 mb = qRound64(b * MSecsPerDay);
    return ma < mb ? -1 : ma > mb ? 1 : 0;
}

} // namespace

int CompareMenuItems(const TNewBFMenuItem* a, const TNewBFMenuItem* b)
{
    const bool aMarket = a->MenuItemType == itMarket;
    const bool bMarket = b->MenuItemType == itMarket;
    if (aMarket != bMarket)
        return aMarket ? 1 : -1;
    // Fixture days need their dates: by name "Fixtures 05 March" would come before "Fixtures 28
    // February".
    if (aMarket || (a->MenuItemType == itFixtures && b->MenuItemType == itFixtures))
        if (int c = CompareTimes(a->LocalStartTime, b->LocalStartTime))
            return c;
    return QString::compare(SortKey(a), SortKey(b), Qt::CaseSensitive);
}

int CompareMyMarkets(const TNewBFMenuItem* a, const TNewBFMenuItem* b)
{
    if (int c = CompareTimes(a->GMTStartTime, b->GMTStartTime))
        return c;
    if (int c = QString::compare(a->FullMarketName, b->FullMarketName, Qt::CaseSensitive))
        return c;
    return QString::compare(a->ItemName, b->ItemName, Qt::CaseSensitive);
}

void SortCollection(TNewBFMenuItems& items, int (*compare)(const TNewBFMenuItem*, const TNewBFMenuItem*))
{
    auto& raw = items.Raw();
    // Items that compare equal may end in either order.
    std::sort(raw.begin(), raw.end(), [compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
}

void SortMenuItemsTree(TNewBFMenuItem* node)
{
    SortCollection(node->ChildItems, CompareMenuItems);
    for (int i = 0; i < node->ChildItems.Count(); ++i)
        SortMenuItemsTree(node->ChildItems.Items(i));
}

// Returns the height of the laid-out text; with `draw` false it only measures. A word wider than
// `rect` is not split, and its line is clipped. If five characters fit, "abc defg" breaks into
// "abc" and "defg".
int DrawMultiLineText(QPainter& painter, const QString& text, const QRect& rect, bool draw)
{
    const QFontMetrics metrics = painter.fontMetrics();
    int height = 0;
    int top = rect.top();
    auto addLine = [&](const QString& line) {
        if (draw) {
            painter.save();
            painter.setClipRect(QRect(rect.left(), top, rect.width(), metrics.height()), Qt::IntersectClip);
            painter.drawText(rect.left(), top + metrics.ascent(), line);
            painter.restore();
        }
        top += metrics.height();
        height += metrics.height();
    };
    qsizetype start = 0;
    qsizetype lastBlank = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            addLine(text.mid(start, i - start));
            i += 2;
            start = i;
            lastBlank = -1;
            continue;
        }
        // A surrogate pair is measured as a whole.
        const qsizetype next = i + (text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1);
        if (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))
            lastBlank = i;
        // A blank at the line's very start is no break point, as it would give an empty line.
        if (metrics.horizontalAdvance(text.mid(start, next - start)) > rect.width() && lastBlank > start) {
            addLine(text.mid(start, lastBlank - start));
            start = lastBlank + 1;
            lastBlank = -1;
            i = std::max(i, start);
            // Rescan from the new line's start for blanks already passed.
            for (qsizetype j = start; j < i; ++j)
                if (text[j] == QLatin1Char(' ') || text[j] == QLatin1Char('\t'))
                    lastBlank = j;
            continue;
        }
        i = next;
    }
    // Added even when empty, so empty text is one line high.
    addLine(text.mid(start));
    return height;
}
