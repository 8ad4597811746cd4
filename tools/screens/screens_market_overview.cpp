/*
 * Builds four windows for the screens tool: an overview chart, its settings dialog, an in-play
 * progress window and the data-request statistics. Except for the settings dialog, each builder
 * makes a scene object holding the data and services the window needs, then makes it a child of
 * the window, so that both end together. The chart and the progress window draw on the recorded
 * race; the statistics run made-up calls under a manual clock. Work on process-wide state, such as
 * the session token, the transaction queue and the call counter, is done in scene constructors and
 * undone in their destructors.
 */
#include "screens.h"

#include <tests/exchange_double/exchange_double.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/market_fixture.h>

#include <automation/call_stat_man.h>
#include <exchange/betfair_api.h>
#include <exchange/data_request_manager.h>
#include <market/price_history.h>
#include <market/trans_queue_holder.h>
#include <model/bet_records.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <ui/charts/fm_api_calls_stats.h>
#include <ui/charts/fm_inplay_progress.h>
#include <ui/charts/fm_overview_chart.h>
#include <ui/charts/fm_overview_chart_settings.h>

#include <QListWidget>
#include <QObject>
#include <QTimer>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

// The market overview chart of the recorded race with its settings dialog,
// the in-play progress window of three bets waiting out the race's delay, and
// the data-request statistics of a few minutes of made-up traffic.

namespace {

// What a window is built from, kept as long as the window.
class TOverviewScene : public QObject {
public:
    // Both members exist before this check runs, so a throw here destroys them again and no
    // half-built scene reaches a window.
    TOverviewScene()
    {
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
    }
    TRecordedRace Race;
    TSettings Settings {QString(), QString()};
};

// The recorded file stops at the off: three minutes of a race in running
// follow, the leaders shortening and the rest drifting.
void RaceInRunning(TRecordedRace& race)
{
    // The delay is written through a temporary lock that ends with its statement, and the price
    // data entry is asked for before the first tick records into it.
    const auto market = race.Market();
    market->MarketInfo().WriteLocked()->SetInplayDelay(1);
    FindOrAddEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    for (int tick = 0; tick < 60; ++tick) {
        // Sixty ticks of three seconds make 180 seconds, the three minutes promised above.
        race.ManualClock().SetNow(race.ManualClock().Now() + 3 * OneSecond);
        {
            // The write lock ends with this block, before the market is handed to the price
            // history.
            auto selections = market->Selections().WriteLocked();
            int rank = 0;
            for (const auto& item : *selections) {
                // Empty entries, selections that are no contender and runners without a price
                // above 1 are passed over and take up no rank.
                TContender* runner = item ? item->AsContender() : nullptr;
                if (!runner || runner->LastPriceMatched() <= 1)
                    continue;
                // The first three priced runners in list order shorten by 1.5% a tick, the others
                // drift by 2%. The rank has already grown when the wobble reads it, which gives
                // each runner its own phase.
                const double trend = rank++ < 3 ? 0.985 : 1.02;
                const double wobble = 1 + 0.02 * std::cos(tick / 4.0 + rank);
                const double price = runner->LastPriceMatched() * trend * wobble;
                // Prices go to steps of 0.05: a fourth runner at 10 becomes about 10.07 in tick 0
                // and is stored as 10.05. A result of 1.00 is raised to 1.01, which keeps the
                // runner above the test for a price on the next tick.
                runner->SetLastPriceMatched(std::clamp(std::round(price * 20) / 20, 1.01, 1000.0));
            }
        }
        UpdateMarketPriceHistory(*market);
    }
}

QWidget* BuildOverview()
{
    auto scene = std::make_unique<TOverviewScene>();
    RaceInRunning(scene->Race);
    TSettings& settings = scene->Settings;
    settings.FOverviewChartAlwaysOnTop = false;
    // Four minutes, one more than the generated run lasts.
    settings.FOvChartWidth = 4 * 60 * OneSecond;
    settings.FOvChartVertAutoScale = false;
    settings.FOvChartVertAxisMin = 1;
    settings.FOvchartVertAxisMax = 30;
    // The form is given the address of the settings inside the scene, so the scene must not end
    // before the form does.
    auto* form = new TOverviewChartForm(nullptr, &settings);
    TOverviewScene* kept = scene.release();
    // As a child, the scene is deleted only after the form's own destructor has run, when the form
    // no longer needs the race or the settings.
    kept->setParent(form);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    // The list is read after the chart has its market. Rows count from 0, and a list of ten rows
    // would lose only row 8, as row 10 is skipped.
    form->InitChart(kept->Race.Market());
    // Two runners left out, as a trader hides the outsiders.
    for (const int row : {8, 10})
        if (row < form->lvSelections->count())
            form->lvSelections->item(row)->setCheckState(Qt::Unchecked);
    return form;
}

QWidget* BuildOverviewSettings()
{
    // The settings here are a local that ends on return, so the dialog may not hold on to them
    // after loading.
    auto* dialog = new TOverviewChartSettingsForm(nullptr);
    const TSettings settings {QString(), QString()};
    dialog->LoadFromSettings(settings);
    return dialog;
}

// The local exchange holds bet requests as an in-play market does; the
// transaction queue sends them there.
class TProgressScene : public TOverviewScene {
public:
    TProgressScene()
    {
        // The base class has checked the race by now. The delay is set before anything can send a
        // bet, and one session token serves the global state, the queue and the market's API
        // alike.
        TExchangeDouble& exchange = StartToolExchange();
        exchange.InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Delay(HeldMs));
        const QString token = QString::fromStdString(exchange.OpenSession());
        SetGlobalSessionToken(token);
        StartTransQueue(QString(), token);
        auto api = std::make_shared<TBetfairAPI>();
        api->SetSessionToken(token);
        Race.Market()->SetBFAPI(api);
    }
    ~TProgressScene() override
    {
        // This runs before the base class destroys the race, so the queue stops while its market
        // still exists. Clearing the faults spares later scenes the held bets.
        StopTransQueue();
        ClearGlobalSessionToken();
        StartToolExchange().ClearFaults();
    }
    static constexpr int HeldMs = 3000;
};

// Three bets on the race in running, waiting out its delay.
QWidget* BuildInPlayProgress()
{
    // Until the form takes it over, the pointer owns the scene, so an exception on the way still
    // stops the queue.
    auto scene = std::make_unique<TProgressScene>();
    const auto market = scene->Race.Market();
    market->MarketInfo().WriteLocked()->SetInplayDelay(5);
    for (int runner = 0; runner < 3; ++runner)
        market->AsyncPlaceBets(EncodePlaceInstruction(scene->Race.SelectionId(runner), btBack, bpNone,
                                   3.25 + runner * 2, 10, 0, bcE, 0),
            false, false, 0, false, {}, {}, {}, 0, false);
    auto* form = new TInPlayProgressForm(nullptr);
    // With its timer stopped, the form is not changed by a tick while its picture is taken.
    form->Timer1->stop();
    scene.release()->setParent(form);
    form->AddMarket(market);
    form->hide();
    form->resize(300, form->height());
    return form;
}

// Four minutes of polling with a stream beside it.
class TStatsScene : public QObject {
public:
    TStatsScene()
    {
        Client->SetDataRequestManager(Manager);
        SetCallStatMan(Stream);
        for (int second = 0; second < 240; ++second) {
            // Gives 3 to 7 requests a second and a peak of 9 in every thirtieth: second 1 makes 3
            // + 2 = 5, second 30 makes 3 + 0 + 6 = 9.
            const int requests = 3 + (second * 7) % 5 + (second % 30 == 0 ? 6 : 0);
            {
                TExchangeAPILock lock(*Client);
                for (int i = 0; i < requests; ++i)
                    Client->WaitAndAddDataReq(QStringLiteral("listMarketBook"));
            }
            for (int i = 0; i < 20 + (second * 13) % 17; ++i)
                Stream->AddCall();
            // The clock moves only after the second's calls are counted and the API lock is
            // released; the maximum is then worked out anew for each second.
            Clock.Advance(1000);
            Manager->RecalcMaxAPICallCountPerSecond();
        }
    }
    ~TStatsScene() override { SetCallStatMan(nullptr); }

    // The order of these members matters: the clock and its scope come first, so the manager,
    // client and counter are created after them and destroyed before them.
    TManualClock Clock {EncodeDateTime(2024, 3, 5, 14, 26, 0, 400)};
    TScopedClock Scope {Clock};
    std::shared_ptr<TDataRequestManager> Manager = std::make_shared<TDataRequestManager>();
    std::shared_ptr<TBetfairAPI> Client = std::make_shared<TBetfairAPI>();
    std::shared_ptr<TCallStatMan> Stream = std::make_shared<TCallStatMan>();
};

QWidget* BuildStatistics()
{
    auto* scene = new TStatsScene;
    auto* form = new TAPICallsStatsForm(nullptr);
    scene->setParent(form);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Init(scene->Manager);
    return form;
}

const TScreenRegistrar MarketOverviewChart("market-overview-chart", BuildOverview);
const TScreenRegistrar MarketOverviewSettings("market-overview-settings", BuildOverviewSettings);
const TScreenRegistrar InPlayProgress("inplay-progress", BuildInPlayProgress);
const TScreenRegistrar APICallsStatistics("api-calls-stats", BuildStatistics);

} // namespace
