/*
 * Builds pictures of the watch list, its column chooser and the market view's automation page. The
 * scene object makes markets and strategies, enters the strategies in a program-wide list and
 * keeps shared pointers to both, so that its destructor can undo those entries. The watch list
 * itself is program-wide too, so its picture clears the list before filling it. The scene becomes
 * a Qt child of the window it serves and goes away with it.
 */
#include "screens.h"

#include <app/watchlist/fm_select_columns.h>
#include <app/watchlist/fm_watch_list.h>
#include <automation/actions/action_registry.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>
#include <automation/strategy_list.h>
#include <market/market_watch_list.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>

#include <QObject>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// What a picture shows, kept as long as its window: the recorded race, more
// markets, their places on the watch list and the strategies.
class TWatchScene : public QObject {
public:
    explicit TWatchScene(QObject* parent)
        : QObject(parent)
    {
        // Registration is program-wide while several scenes may be made, so it runs for the first
        // one alone.
        static std::once_flag once;
        std::call_once(once, [] {
            RegisterRuleModelClasses();
            RegisterRuleConditions();
            RegisterRuleActions();
        });
        if (!StrategyList())
            CreateStrategyList();
        // The shared pictures (in-play marks, the active market).
        if (!AppData)
            FAppData = std::make_unique<TAppData>();
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        static_cast<TReadOnlyMarket&>(*Race.Market()).SetInitialized(true);
    }
    // Markets let go of their strategy copies first, then the whole watch list is emptied, whoever
    // filled it. The strategies leave the program's list last, while Strategies still keeps them
    // alive for the raw pointers; the members are destroyed after this body.
    ~TWatchScene() override
    {
        for (const auto& market : Markets)
            market->SetAutoStrategy(nullptr);
        ClearMWL();
        for (const auto& strategy : Strategies)
            StrategyList()->Remove(strategy.get());
    }

    std::shared_ptr<TAutoStrategy> AddStrategy(const char* name, const char* rule)
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QString::fromLatin1(name));
        auto first = std::make_shared<TAutoRule>();
        first->SetRuleName(QString::fromLatin1(rule));
        first->SetEnabled(true);
        first->SetAction(std::make_unique<TPlaceBetAction>());
        strategy->AddRule(first);
        StrategyList()->Add(strategy);
        Strategies.push_back(strategy);
        return strategy;
    }

    // Runs a copy of the strategy on the market.
    void Run(const std::shared_ptr<TAutoMarket>& market, const TAutoStrategy& strategy)
    {
        // The market gets a copy of its own, apart from the strategy on the program's list.
        auto copy = std::make_shared<TAutoStrategy>();
        copy->Assign(strategy);
        market->SetAutoStrategy(copy);
        // The recorded race is in Markets only through this line, and the destructor needs to find
        // it there. A market from Made is now held twice and merely has its strategy cleared
        // twice.
        Markets.push_back(market);
    }

    std::shared_ptr<TAutoMarket> Made(qint32 id, const char* event, const char* name, TDateTime start,
                                      const char* status, int delay, double matched)
    {
        auto market = std::make_shared<TAutoMarket>(1, id);
        {
            // The inner block ends the write lock before the market is marked as initialized.
            auto info = market->MarketInfo().WriteLocked();
            info->SetEventName(QString::fromLatin1(event));
            info->SetMarketName(QString::fromLatin1(name));
            info->SetEventTypeName(QStringLiteral("Horse Racing"));
            info->SetCountryISO3(QStringLiteral("GBR"));
            info->SetCompName(QString::fromLatin1(event));
            info->SetMarketStartTime(start);
            info->SetMarketStatus(QString::fromLatin1(status));
            info->SetInplayDelay(delay);
            info->SetTotalMatched(matched);
            info->SetBackBookPrc(101.2);
            info->SetLayBookPrc(99.1);
        }
        static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
        Markets.push_back(market);
        return market;
    }

    TRecordedRace Race;
    std::vector<std::shared_ptr<TAutoMarket>> Markets;
    std::vector<std::shared_ptr<TAutoStrategy>> Strategies;
    TMemorySettingsStore Store;

private:
    // Stays empty when an AppData was there already, so the scene destroys only one it made
    // itself.
    std::unique_ptr<TAppData> FAppData;
};

// The recorded race with its bets, a race in play running a strategy, one
// suspended and one closed.
TScreenRegistrar watchList("WatchList", []() -> QWidget* {
    // Entries left by an earlier picture would show up as extra rows.
    ClearMWL();
    // The form needs the scene's store, so the scene starts without a parent and the catch below
    // deletes it on failure; from setParent on, the form owns it.
    auto* holder = new TWatchScene(nullptr);
    try {
        TWatchScene& scene = *holder;
        const auto recorded = scene.Race.Market();
        AddMarketToMWL(recorded, eiUser);
        // The delay of 5 with status OPEN makes this the race in play; the other two made markets
        // have no delay and differ by status.
        const auto inPlay = scene.Made(901, "Ascot", "2m4f Hcap Chs", EncodeDateTime(2017, 6, 14, 14, 30, 0, 0),
                                       "OPEN", 5, 184522.4);
        scene.Run(inPlay, *scene.AddStrategy("Lay the draw", "Lay the favourite"));
        AddMarketToMWL(inPlay, eiUser);
        AddMarketToMWL(scene.Made(902, "York", "1m Mdn Stks", EncodeDateTime(2017, 6, 14, 15, 5, 0, 0),
                                  "SUSPENDED", 0, 40211),
                       eiUser);
        AddMarketToMWL(scene.Made(903, "Newbury", "6f Nursery", EncodeDateTime(2017, 6, 14, 13, 50, 0, 0),
                                  "CLOSED", 0, 98400),
                       eiUser);
        auto* form = new TWatchListForm(nullptr, &scene.Store, 96);
        holder->setParent(form);
        form->resize(2080, 260);
        form->lvMarkets->topLevelItem(0)->setSelected(true);
        return form;
    } catch (...) {
        delete holder;
        throw;
    }
});

TScreenRegistrar selectColumns("WatchListColumns", []() -> QWidget* {
    // Column ids serve as positions in the array, and the hiding touches this local copy.
    TColumnsArray columns = DefaultWatchListColumns();
    for (const int id : {wcCountry, wcTV, wcLastRefresh})
        columns[id].Visible = false;
    return new TSelectColumnsForm(columns);
});

// The recorded race on the "Automation" page, running a strategy.
TScreenRegistrar automation("MarketViewAutomation", []() -> QWidget* {
    InitSignalColors();
    auto* frame = new TMarketViewFrame(nullptr, &AppSettings());
    frame->resize(1066, 668);
    try {
        // The frame is the scene's parent, so deleting the frame on failure deletes the scene too.
        auto* scene = new TWatchScene(frame);
        scene->AddStrategy("Back all", "Back every runner");
        const auto strategy = scene->AddStrategy("Green up at the off", "Green up");
        // The frame is later handed a market that already has its strategy. Both strategies are on
        // the program's list before UpdateStrategyCB, though just this one runs.
        scene->Run(scene->Race.Market(), *strategy);
        frame->UpdateStrategyCB();
        frame->SetMarket(scene->Race.Market());
        frame->PageControl2->setCurrentWidget(frame->tsAutomation);
    } catch (...) {
        delete frame;
        throw;
    }
    return frame;
});

} // namespace
