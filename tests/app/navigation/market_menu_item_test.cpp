/*
 * Checks how a menu item's name is shown, how items are sorted and how wrapped text is laid out.
 * SortMenuItemsTree orders a whole tree and relies on the idea behind StripRaceCode to keep the
 * markets of one meeting together, while CompareMyMarkets is a separate order for a flat list.
 * DrawMultiLineText returns the height it needs, and the test turns that into a number of lines
 * using the painter's own font.
 */
#include <app/navigation/market_menu_data.h>
#include <app/navigation/market_menu_item.h>

#include <model/date_time.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(MarketMenuItem, StripRaceCode)
{
    // The code is a capital R with digits at the end of the name, and the blank before it goes
    // too: "Ascot R12" gives "Ascot", and "R1" alone gives an empty name. Without digits, or with
    // a small r, the name stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Ascot (GB) R1", "Ascot (GB)"}, {"Ascot R12", "Ascot"}, {"R1", ""},     {"Ascot RX", "Ascot RX"},
        {"Ascot R", "Ascot R"},          {"Ascot r1", "Ascot r1"}, {"Ascot (Place)", "Ascot (Place)"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(StripRaceCode(QString::fromLatin1(name)), QString::fromLatin1(expected)) << name;
}

TEST(MarketMenuItem, ItemNameWithTime)
{
    TNewBFMenuItem item;
    item.ItemName = QStringLiteral("R1 2m Hcap");
    // A new item has no local start, so the name is shown alone.
    EXPECT_EQ(item.ItemNameWithTime(), QStringLiteral("R1 2m Hcap"));
    item.LocalStartTime = EncodeDateTime(2026, 3, 5, 9, 5, 0, 0);
    EXPECT_EQ(item.ItemNameWithTime(), QStringLiteral("09:05 R1 2m Hcap"));
}

TEST(MarketMenuItem, RefreshedTreeOrder)
{
    TNewBFMenuItem root;
    TNewBFMenuItem* card = root.ChildItems.Add(&root);
    // The tree imitates a horse card as the parser adds it, with markets directly beneath the
    // group.
    card->ItemId = MenuDocument::HorseCardGroupId;
    card->MenuItemType = itGroup;
    card->ItemName = QStringLiteral("Horse Racing - Todays Card");
    const TDateTime start = EncodeDateTime(2026, 3, 5, 14, 0, 0, 0);
    auto addMarket = [](TNewBFMenuItem* parent, const char* name, TDateTime time) {
        TNewBFMenuItem* m = parent->ChildItems.Add(parent);
        m->MenuItemType = itMarket;
        m->ItemName = QString::fromLatin1(name);
        m->LocalStartTime = time;
    };
    // One start: the race code stripped, so the meeting's markets sort by
    // venue and the win market ("Ascot (GB) R1" -> "Ascot (GB)") comes first.
    addMarket(card, "Ascot (GB) (Place)", start);
    addMarket(card, "Ascot (GB) R1", start);
    // An hour later than the others: it must come last although its name is first in the alphabet.
    addMarket(card, "Aintree R2", start + OneHour);
    // Added last and without a start, to show that groups go ahead of markets.
    TNewBFMenuItem* group = card->ChildItems.Add(card);
    group->MenuItemType = itGroup;
    group->ItemName = QStringLiteral("Zeta");
    TNewBFMenuItem* other = root.ChildItems.Add(&root);
    other->MenuItemType = itEventType;
    other->ItemName = QStringLiteral("Basketball");

    // One call sorts every level used here: the root's children and the card's.
    SortMenuItemsTree(&root);
    // Compared by address: sorting moves the items within the list, and pointers to them stay
    // good.
    EXPECT_EQ(root.ChildItems.Items(0), other);
    QStringList names;
    for (int i = 0; i < card->ChildItems.Count(); ++i)
        names << card->ChildItems.Items(i)->ItemName;
    // Once stripped, "Ascot (GB)" is the beginning of "Ascot (GB) (Place)" and so sorts before it.
    // With the code left in, "(" would come before "R" and the place market would lead.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Zeta"), QStringLiteral("Ascot (GB) R1"),
                                  QStringLiteral("Ascot (GB) (Place)"), QStringLiteral("Aintree R2")}));
}

TEST(MarketMenuItem, MyMarketsOrder)
{
    TNewBFMenuItems items;
    // Small numbers are enough as start times, since the comparison needs just their order. These
    // items stand in a plain list and have no parent.
    auto add = [&](TDateTime gmt, const char* full, const char* name) {
        TNewBFMenuItem* m = items.Add(nullptr);
        m->GMTStartTime = gmt;
        m->FullMarketName = QString::fromLatin1(full);
        m->ItemName = QString::fromLatin1(name);
    };
    add(2, "b", "x");
    add(1, "z", "x");
    add(2, "a", "y");
    add(2, "a", "X");
    SortCollection(items, CompareMyMarkets);
    QStringList order;
    for (int i = 0; i < items.Count(); ++i)
        order << items.Items(i)->FullMarketName + items.Items(i)->ItemName;
    // The start decides first, so "z" at 1 leads. Among those at 2 the full market name decides,
    // "a" before "b", and the two "a" items are settled by the item name, "X" before "y".
    EXPECT_EQ(order, (QStringList{QStringLiteral("zx"), QStringLiteral("aX"), QStringLiteral("ay"), QStringLiteral("bx")}));
}

TEST(MarketMenuItem, DrawMultiLineTextLineCount)
{
    QImage image(400, 400, QImage::Format_ARGB32);
    // Declared after the image, so it is destroyed first; a painter must not outlive the device it
    // paints on.
    QPainter painter(&image);
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();
    // Just wide enough for two words in whatever font the machine supplies, so the third word of
    // the samples has to wrap.
    const int wide = metrics.horizontalAdvance(QStringLiteral("aaaa bbbb")) + 1;
    struct Case {
        const char* text;
        int width;
        int lines;
    };
    // An empty text still takes one line. At a width of 5 no two words fit together, so four words
    // take four lines.
    const Case cases[] = {
        {"one", 400, 1},
        {"", 400, 1},
        {"one\r\ntwo", 400, 2},
        {"one\r\n", 400, 2},           // the empty last line counts
        {"one\ntwo", 400, 1},          // a bare LF does not break
        {"aaaa bbbb cccc", wide, 2},   // the break at the last blank that fits
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 10, 1}, // no blank: never broken
        {"aaaa bbbb cccc dddd", 5, 4},
    };
    // With false as the last argument the text is measured without being drawn. The result is a
    // height in pixels, hence the factor `line`.
    for (const Case& c : cases)
        EXPECT_EQ(DrawMultiLineText(painter, QString::fromLatin1(c.text), QRect(0, 0, c.width, 400), false),
                  c.lines * line)
            << c.text;
    // Drawing lays out the same way.
    EXPECT_EQ(DrawMultiLineText(painter, QStringLiteral("aaaa bbbb cccc"), QRect(0, 0, wide, 400), true), 2 * line);
}
