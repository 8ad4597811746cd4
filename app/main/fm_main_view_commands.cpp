// What a market view's header asks of the main window: My Markets of the
// navigation menu and the watch list window.

#include "fm_main.h"

#include <app/navigation/market_menu.h>

#include <QAction>

bool TMainForm::IsInMyMarkets(qint32 marketId, qint32 exchangeId) const
{
    return MarketMenu1 && MarketMenu1->IsInMyMarkets(marketId, exchangeId);
}

void TMainForm::AddMyMarket(const TMyMarketRequest& entry)
{
    if (MarketMenu1)
        MarketMenu1->AddMyMarket(entry.MarketName, entry.MarketId, entry.ExchangeId, entry.BettingType,
                                 entry.StartTimeGMT, entry.FullMarketName, QString());
}

void TMainForm::RemoveMyMarket(qint32 marketId, qint32 exchangeId)
{
    if (MarketMenu1)
        MarketMenu1->RemoveMyMarket(marketId, exchangeId);
}

void TMainForm::SaveMyMarkets()
{
    if (MarketMenu1)
        MarketMenu1->SaveMyMarkets();
}

void TMainForm::ShowWatchListWindow()
{
    if (cmdWatchList)
        cmdWatchList->trigger();
}
