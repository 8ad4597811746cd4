/*
 * Builds the selection chart window with its exchange chart tab filled from a local exchange
 * double. The scene opens a session on that double; a first, temporary form draws the picture the
 * double will serve, and a recorded market book becomes its betting answer. Only then is the shown
 * form created and both refreshes started, with the event loop run until they finish or time runs
 * out. The scene ends up as a child of the form, so the two are destroyed together.
 */
#include "screens.h"

#include <tests/exchange_double/exchange_double.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/market_fixture.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/price_history.h>
#include <model/view_settings.h>
#include <ui/charts/bf_chart_cache.h>
#include <ui/charts/fm_selection_chart_new.h>
#include <ui/controls/my_chart.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTabWidget>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// The exchange chart tab of the recorded race's favourite: the local exchange
// serves a picture our own chart drew from the recorded history, and the
// traded and available table comes from a recorded market book.

namespace {

class TBFChartScene : public QObject {
public:
    TBFChartScene()
    {
        TExchangeDouble& exchange = StartToolExchange();
        SetGlobalSessionToken(QString::fromStdString(exchange.OpenSession()));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
    }
    // Runs before Race and Settings are destroyed, so the charts and sessions are shut down while
    // both still exist.
    ~TBFChartScene() override
    {
        ShutdownBFCharts();
        FinalizeSessionAPIs();
        // The tool exchange's sessions speak API-NG for the scenes after this.
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    }
    TRecordedRace Race;
    TSettings Settings {QString(), QString()};
};

// The price chart of the runner as a PNG, as the exchange would serve one.
QByteArray DrawnChart(TRecordedRace& race, TSettings& settings)
{
    TSelectionChartNewForm form(nullptr, &settings);
    // The form lives on the stack, so Qt must not delete it when it closes.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.Init(race.Market(), race.SelectionId(0),
        FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), 0);
    form.resize(720, 460);
    form.PageControl1->setCurrentWidget(form.tsSkelvorChart);
    // The form is never shown, so polishing and the posted events are carried out by hand before
    // the grab.
    form.ensurePolished();
    QCoreApplication::sendPostedEvents();
    const QImage image = form.PriceChart->grab().toImage();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

std::string RecordedBook(const TRecordedRace& race)
{
    const QByteArray text = ReadFixture(QStringLiteral("betfair/tests/resources/list_market_book.json"));
    if (text.isEmpty())
        throw std::runtime_error("the recorded market book is missing");
    nlohmann::json book = nlohmann::json::parse(text.toStdString())["result"];
    // Gives the first recorded runner the id of the race's runner, so that a lookup by selection
    // id finds it; the rest of the book stays as recorded.
    book[0]["runners"][0]["selectionId"] = race.SelectionId(0);
    return book.dump();
}

QWidget* BuildBFChartTab()
{
    auto* scene = new TBFChartScene();
    if (!scene->Race.Loaded()) {
        // Copied out first, because deleting the scene destroys the race that reported the error.
        const std::string error = scene->Race.Error().toStdString();
        delete scene;
        throw std::runtime_error(error);
    }
    TSettings& settings = scene->Settings;
    settings.FTimeScale = 10;
    settings.FLineStyle = csCandleStick;
    // Time spans are fractions of a day: 20 minutes are 1200 / 86400, about 0.0139.
    settings.FChartWidth = 20 * 60 / 86400.0;
    settings.FSelectionChartAlwaysOnTop = false;
    settings.FAutoRefreshBetfairChart = false;
    // The program's usual back and lay colours (blue and pink).
    settings.FBackColor = 0xFFCC99;
    settings.FLayColor = 0xCC99FF;
    TExchangeDouble& exchange = StartToolExchange();
    try {
        exchange.SetRunnerChart(DrawnChart(scene->Race, settings).toStdString());
        exchange.SetAnswer(TDoubleEndpoint::Betting, "listMarketBook", RecordedBook(scene->Race));
    } catch (...) {
        // The scene has no parent yet, so nothing else would free it if drawing or reading the
        // book throws.
        delete scene;
        throw;
    }
    settings.FPageIndex = 1;
    auto* form = new TSelectionChartNewForm(nullptr, &settings);
    // Children are deleted in the base class destructor, after the form's own destructor has run,
    // so the settings outlive the form's use of them.
    scene->setParent(form);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Init(scene->Race.Market(), scene->Race.SelectionId(0),
        FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), 0);
    form->AsyncRefreshGraph();
    form->AsyncRefreshDepth();
    // Both refreshes complete through the event loop. After 15 seconds the form is returned as it
    // stands, without an error.
    const QDeadlineTimer deadline(15000);
    while ((form->InRefreshGraph() || form->InRefreshData()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return form;
}

const TScreenRegistrar SelectionChartBetfairTab("selection-chart-betfair", BuildBFChartTab);

} // namespace
