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
