#include "app/navigation/market_menu_item.h"

#include <model/date_time.h>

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
    return QStringLiteral("%1:%2 %3")
        .arg(parts.Hour, 2, 10, QLatin1Char('0'))
        .arg(parts.Minute, 2, 10, QLatin1Char('0'))
        .arg(ItemName);
}
