// The navigation document on a catalogue of 10,000 markets: the worker's
// parse, trim and added groups, and filling a node from the loaded document
// (the search for the node's match); the menu control on a tree of 10,000
// nodes: the walk for a market's top node, the My Markets test and the
// selection of a market among the rows on show.
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <ui/controls/my_list_box2.h>

#include <benchmark/benchmark.h>

namespace {

// 10 event types x 10 groups x 20 events x 5 markets, soccer and horse racing
// among them so the added groups have work to do.
QString MakeMenu()
{
    nlohmann::json root = {{"type", "GROUP"}, {"name", "ROOT"}, {"id", 0}, {"children", nlohmann::json::array()}};
    const int types[] = {1, 7, 4339, 2, 3, 4, 5, 6, 8, 9};
    int market = 0;
    for (int type : types) {
        nlohmann::json eventType = {{"type", "EVENT_TYPE"}, {"name", "Type " + std::to_string(type)}, {"id", type}};
        for (int g = 0; g < 10; ++g) {
            nlohmann::json group = {{"type", "GROUP"}, {"name", "Group " + std::to_string(g)}, {"id", type * 100 + g}};
            for (int e = 0; e < 20; ++e) {
                nlohmann::json event = {{"type", "EVENT"},
                                        {"name", "Home" + std::to_string(e) + " v Away" + std::to_string(g)},
                                        {"id", type * 10000 + g * 100 + e},
                                        {"countryCode", "GB"}};
                for (int m = 0; m < 5; ++m) {
                    ++market;
                    event["children"].push_back({{"type", "MARKET"},
                                                 {"name", m == 0 ? "R1 2m Hcap" : "Market"},
                                                 {"id", "1." + std::to_string(market)},
                                                 {"marketType", m == 0 ? "WIN" : m == 1 ? "PLACE" : "MATCH_ODDS"},
                                                 {"marketStartTime", "2026-03-0" + std::to_string(1 + e % 7) +
                                                                         "T12:00:00.000Z"},
                                                 {"exchangeId", "1"},
                                                 {"numberOfWinners", 1}});
                }
                group["children"].push_back(std::move(event));
            }
            eventType["children"].push_back(std::move(group));
        }
        root["children"].push_back(std::move(eventType));
    }
    return QString::fromStdString(root.dump());
}

void BM_NavigationParseTrimGroups(benchmark::State& state)
{
    const QString text = MakeMenu();
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuDocument::ParseMenu(text));
}
BENCHMARK(BM_NavigationParseTrimGroups)->Unit(benchmark::kMillisecond);

// Opening the deepest event of the last event type: the match is searched
// from the root down.
void BM_NavigationPopulateEvent(benchmark::State& state)
{
    TMarketMenuData data(QStringLiteral("/nonexistent"));
    TMenuLoadResult result;
    result.Replaced = true;
    result.Menu = std::make_shared<const nlohmann::json>(MenuDocument::ParseMenu(MakeMenu()));
    data.Install(result);
    TNewBFMenuItem root;
    TNewBFMenuItem* type = root.ChildItems.Add(&root);
    type->ItemId = 9;
    TNewBFMenuItem* group = type->ChildItems.Add(type);
    group->ItemId = 909;
    TNewBFMenuItem* event = group->ChildItems.Add(group);
    event->ItemId = 90919;
    event->MenuItemType = itEvent;
    for (auto _ : state) {
        data.PopulateNode(&root, nullptr, event);
        benchmark::DoNotOptimize(event->ChildItems.Count());
    }
}
BENCHMARK(BM_NavigationPopulateEvent)->Unit(benchmark::kMicrosecond);

// A menu whose root holds 10,000 nodes: 10 event types x 10 groups x 20
// events x 5 markets, the last market the one looked for; and an event of
// 1,000 markets on show, with 1,000 My Markets entries.
class TBenchMenu {
public:
    TBenchMenu()
    {
        Menu.resize(240, 800);
        Menu.BeginRefreshMarkets();
        TNewBFMenuItem* root = Menu.RootItem();
        int market = 0;
        for (int t = 0; t < 10; ++t) {
            TNewBFMenuItem* type = Add(root, itEventType, t + 1);
            for (int g = 0; g < 10; ++g) {
                TNewBFMenuItem* group = Add(type, itGroup, 100 * t + g);
                for (int e = 0; e < 20; ++e) {
                    TNewBFMenuItem* event = Add(group, itEvent, 10000 * t + 100 * g + e);
                    for (int m = 0; m < 5; ++m)
                        Add(event, itMarket, ++market);
                }
            }
        }
        TNewBFMenuItem* big = Add(root, itEvent, 99);
        for (int m = 0; m < 1000; ++m)
            Add(big, itMarket, 500000 + m);
        Menu.EndRefreshMarkets();
        for (int m = 0; m < 1000; ++m)
            Menu.AddMyMarket(QStringLiteral("Market"), 700000 + m, 1, mtOdds, 46000 + m, QStringLiteral("Full"),
                             QString());
        // Open the big event by a click, as a user does.
        TMyListBox2* list = Menu.MarketList();
        for (int i = 0; i < list->Items().Count(); ++i)
            if (static_cast<TNewBFMenuItem*>(list->Items().Items(i)->Data()) == big) {
                list->SetSelected(list->Items().Items(i));
                list->OnClick(list);
                break;
            }
        LastMarket = market;
    }
    static TNewBFMenuItem* Add(TNewBFMenuItem* parent, TMenuItemType2 kind, qint32 id)
    {
        TNewBFMenuItem* item = parent->ChildItems.Add(parent);
        item->ItemName = QStringLiteral("Node %1").arg(id);
        item->MenuItemType = kind;
        item->ItemId = id;
        if (kind == itMarket) {
            item->ProductId = 1;
            item->MarketType = mtOdds;
        }
        return item;
    }
    TMarketMenu3 Menu;
    int LastMarket = 0;
};

// A market that is not in the tree: the whole tree is walked.
void BM_NavigationGetTopMarket(benchmark::State& state)
{
    TBenchMenu bench;
    if (!bench.Menu.GetTopMarket(bench.LastMarket, 1))
        state.SkipWithError("the last market was not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.Menu.GetTopMarket(bench.LastMarket + 1, 1));
}
BENCHMARK(BM_NavigationGetTopMarket)->Unit(benchmark::kMicrosecond);

void BM_NavigationIsInMyMarkets(benchmark::State& state)
{
    TBenchMenu bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.Menu.IsInMyMarkets(700999, 1));
}
BENCHMARK(BM_NavigationIsInMyMarkets)->Unit(benchmark::kMicrosecond);

void BM_NavigationSelectMarket(benchmark::State& state)
{
    TBenchMenu bench;
    if (bench.Menu.MarketList()->Items().Count() != 1000 || !bench.Menu.SelectMarket(1, 500999))
        state.SkipWithError("the event's markets are not on show");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.Menu.SelectMarket(1, 500999));
}
BENCHMARK(BM_NavigationSelectMarket)->Unit(benchmark::kMicrosecond);

} // namespace
