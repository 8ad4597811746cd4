// The navigation document on a catalogue of 10,000 markets: the worker's
// parse, trim and added groups, and filling a node from the loaded document
// (the search for the node's match).
#include <app/navigation/market_menu_data.h>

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

} // namespace
