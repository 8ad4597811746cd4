#include "screens.h"

#include <app/selector/fm_market_selector.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/list_view_ex.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <memory>

namespace {

// The recorded facet and catalogue answers when the fixtures are there,
// otherwise a few made-up markets of today.
void ServeAnswers(TExchangeDouble& exchange)
{
    static bool served = false;
    if (served)
        return;
    served = true;
    const QString folder = FixturesFolder();
    if (!folder.isEmpty()) {
        const auto serve = [&](const char* operation, const char* file) {
            QFile answer(QDir(folder).filePath(QStringLiteral("betfair/tests/resources/") + QLatin1String(file)));
            if (answer.open(QIODevice::ReadOnly))
                exchange.SetAnswer(TDoubleEndpoint::Betting, operation, RecordedResult(answer.readAll().toStdString()));
        };
        serve("listEventTypes", "list_event_types.json");
        serve("listCountries", "list_countries.json");
        serve("listCompetitions", "list_competitions.json");
        serve("listMarketTypes", "list_market_types.json");
        serve("listEvents", "list_events.json");
        serve("listMarketCatalogue", "list_market_catalogue.json");
        return;
    }
    static TDoubleBetting betting;
    betting.Install(exchange);
    const char* names[] = {"Match Odds", "Over/Under 2.5 Goals", "1m2f Hcap", "Correct Score", "Winner"};
    for (int i = 0; i < 5; ++i) {
        TDoubleMarket market;
        market.MarketId = "1.30" + std::to_string(i);
        market.MarketName = names[i];
        market.MarketStartTime = QDateTime::currentDateTimeUtc()
                                     .addSecs(3600 * (i + 1))
                                     .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                     .toStdString();
        market.EventTypeId = i == 2 ? "7" : "1";
        market.EventTypeName = i == 2 ? "Horse Racing" : "Soccer";
        market.Venue = i == 2 ? "Thirsk" : "";
        market.CountryCode = i % 2 ? "GB" : "IE";
        market.TurnInPlayEnabled = i != 4;
        market.Inplay = i == 0;
        market.EventId = "40" + std::to_string(i);
        market.TotalMatched = 1234.5 * (i + 1);
        TDoubleRunner runner;
        runner.SelectionId = 11;
        runner.Name = "One";
        market.Runners = {runner, runner, runner};
        betting.AddMarket(market);
    }
}

QWidget* Selector(bool refreshing)
{
    TExchangeDouble& exchange = StartToolExchange();
    ServeAnswers(exchange);
    SetGlobalSessionToken(QString::fromStdString(exchange.OpenSession()));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    TSearchParams& choices = GlobalSearchParams();
    choices.SetTimeRange(trAnytime);
    choices.Facets().Clear();
    choices.Facets().AddFacet(fkEventType, QStringLiteral("7"), QStringLiteral("Horse Racing"));
    choices.Facets().AddFacet(fkCountry, QStringLiteral("GB"), QStringLiteral("GB"));
    choices.Facets().AddFacet(fkMarketType, QStringLiteral("WIN"), QStringLiteral("WIN"));
    MarketSelectorHooks().HasTVEvent = [](qint32 eventId) { return eventId % 2 == 0; };
    auto* form = new TMarketSelectorForm;
    form->show();
    PumpUntil([form] { return form->Queries().InRefreshCount() == 0 && RunningWorkerThreadCount() == 0; }, 15000);
    if (form->lvMarkets->topLevelItemCount() > 1)
        form->lvMarkets->topLevelItem(1)->setSelected(true);
    if (refreshing)
        form->plRefreshProgress->show();
    return form;
}

const TScreenRegistrar Filled("market_selector", [] { return Selector(false); });
const TScreenRegistrar Refreshing("market_selector_refreshing", [] { return Selector(true); });

} // namespace
