// The chart window of a ladder column's runner.

#include "fr_ladder.h"

#include <automation/auto_market.h>
#include <market/price_history.h>
#include <ui/charts/fm_selection_chart_new.h>

// Opens the price chart window for one runner, using the price history found under the exchange
// and market ids; without a market or a history it returns quietly.
void OpenLadderSelectionChart(const std::shared_ptr<TAutoMarket>& market, qint32 exchangeId, qint32 marketId,
                              qint32 selectionId, double handicap, TSettings* settings)
{
    if (!market)
        return;
    const auto history = FindEventPriceData(exchangeId, marketId);
    if (!history)
        return;
    ShowSelectionChart(market, selectionId, history, handicap, settings);
}
