#pragma once

#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>

#include <memory>
#include <vector>

// The kind of a navigation node; only markets are leaves.
enum TMenuItemType2 { itEventType, itGroup, itFixtures, itRace, itEvent, itMarket };

class TNewBFMenuItem;

// The children of a navigation node, owned.
class TNewBFMenuItems {
public:
    TNewBFMenuItem* Add(TNewBFMenuItem* parent);
    int Count() const { return static_cast<int>(FItems.size()); }
    TNewBFMenuItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    std::vector<std::unique_ptr<TNewBFMenuItem>>& Raw() { return FItems; }

private:
    std::vector<std::unique_ptr<TNewBFMenuItem>> FItems;
};

// One node of the navigation tree.
class TNewBFMenuItem {
public:
    QString ItemName;
    qint32 ItemId = 0;
    qint32 ProductId = 0;
    TBettingType MarketType = mtUnknown;
    TDateTime GMTStartTime = 0;
    QString Data;
    QString FullMarketName;

    TNewBFMenuItem* ParentItem = nullptr;
    TNewBFMenuItems ChildItems;
    TMenuItemType2 MenuItemType = itEventType;
    TDateTime LocalStartTime = 0;

    // "hh:nn name" when a local start is set, else the name.
    QString ItemNameWithTime() const;
};

class QPainter;
class QRect;

// A horse race name without its trailing race code: "Ascot R1" -> "Ascot".
QString StripRaceCode(const QString& name);

// The order of a refreshed tree: containers before markets; markets and
// fixture days by local start then name; the horse racing card by name
// without race code. Negative, zero or positive.
int CompareMenuItems(const TNewBFMenuItem* a, const TNewBFMenuItem* b);
// The order of My Markets: start, full name, name.
int CompareMyMarkets(const TNewBFMenuItem* a, const TNewBFMenuItem* b);
// Sorts the children of `items` by `compare`.
void SortCollection(TNewBFMenuItems& items, int (*compare)(const TNewBFMenuItem*, const TNewBFMenuItem*));
// Sorts the children of `node` and of every descendant with CompareMenuItems.
void SortMenuItemsTree(TNewBFMenuItem* node);

// Lays `text` out in the width of `rect`, breaking at CR LF and before the
// last blank or tab that keeps a line within the width (a line without one is
// never broken); draws the lines from the rectangle's top left when `draw`.
// Returns the height of all lines, an empty last line included.
int DrawMultiLineText(QPainter& painter, const QString& text, const QRect& rect, bool draw);
