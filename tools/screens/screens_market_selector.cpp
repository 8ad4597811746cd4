/*
 * Opens the market selector against the local exchange, which answers its queries from recorded
 * files. The session token, API creator, search choices and TV hook are process-wide and are set
 * before the form is created, as its queries depend on them. The form is then shown and events are
 * pumped until its queries settle, after which a row is selected and, for the second screen, the
 * progress panel is shown.
 */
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

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The recorded facet and catalogue answers.
void ServeAnswers(TExchangeDouble& exchange)
{
    // Set only after all six answers are in place, so a call that failed on a missing file starts
    // again from the first one.
    static bool served = false;
    if (served)
        return;
    const auto serve = [&](const char* operation, const char* file) {
        const QByteArray answer = ReadFixture(QStringLiteral("betfair/tests/resources/") + QLatin1String(file));
        // An empty read counts as missing and ends the scene with the file's name, rather than
        // leaving a list unfilled.
        if (answer.isEmpty())
            throw std::runtime_error(std::string("the recorded answer ") + file + " is missing");
        exchange.SetAnswer(TDoubleEndpoint::Betting, operation, RecordedResult(answer.toStdString()));
    };
    serve("listEventTypes", "list_event_types.json");
    serve("listCountries", "list_countries.json");
    serve("listCompetitions", "list_competitions.json");
    serve("listMarketTypes", "list_market_types.json");
    serve("listEvents", "list_events.json");
    serve("listMarketCatalogue", "list_market_catalogue.json");
    served = true;
}

QWidget* Selector(bool refreshing)
{
    TExchangeDouble& exchange = StartToolExchange();
    ServeAnswers(exchange);
    SetGlobalSessionToken(QString::fromStdString(exchange.OpenSession()));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    TSearchParams& choices = GlobalSearchParams();
    choices.SetTimeRange(trAnytime);
    // The choices outlive a scene; without clearing, the second selector screen would add its
    // three facets to those of the first.
    choices.Facets().Clear();
    choices.Facets().AddFacet(fkEventType, QStringLiteral("7"), QStringLiteral("Horse Racing"));
    choices.Facets().AddFacet(fkCountry, QStringLiteral("GB"), QStringLiteral("GB"));
    choices.Facets().AddFacet(fkMarketType, QStringLiteral("WIN"), QStringLiteral("WIN"));
    MarketSelectorHooks().HasTVEvent = [](qint32 eventId) { return eventId % 2 == 0; };
    auto* form = new TMarketSelectorForm;
    form->show();
    // Waits for both the form's queries and the worker threads, for at most 15 seconds, and then
    // goes on with what has arrived.
    PumpUntil([form] { return form->Queries().InRefreshCount() == 0 && RunningWorkerThreadCount() == 0; }, 15000);
    // Row 1 is the second market, so at least two are needed; otherwise nothing is selected.
    if (form->lvMarkets->topLevelItemCount() > 1)
        form->lvMarkets->topLevelItem(1)->setSelected(true);
    // Shown by hand once the queries are over, so the panel does not depend on catching a refresh
    // under way.
    if (refreshing)
        form->plRefreshProgress->show();
    return form;
}

const TScreenRegistrar Filled("market_selector", [] { return Selector(false); });
const TScreenRegistrar Refreshing("market_selector_refreshing", [] { return Selector(true); });

} // namespace
