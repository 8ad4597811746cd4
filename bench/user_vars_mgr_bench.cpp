#include <automation/user_vars.h>
#include <model/settings_store.h>
#include <ui/automation/fm_user_vars_mgr.h>

#include <benchmark/benchmark.h>

namespace {

// 5 sports, 10 events each, 4 markets each (200 markets), 10 variables in
// every market; the manager shows one market with the inherited variables.
struct TManagerBench {
    TManagerBench()
    {
        for (int sport = 0; sport < 5; ++sport) {
            for (int event = 0; event < 10; ++event) {
                for (int market = 0; market < 4; ++market) {
                    TAppVarContext context;
                    context.SportId = QString::number(sport + 1);
                    context.SportName = QStringLiteral("Sport %1").arg(sport + 1);
                    context.EventId = QStringLiteral("%1%2").arg(sport + 1).arg(event, 3, 10,
                        QLatin1Char('0'));
                    context.EventName = QStringLiteral("Event %1").arg(context.EventId);
                    context.EventStartTime = 46100 + event / 24.0;
                    context.MarketId = QStringLiteral("1.%1%2").arg(context.EventId).arg(market);
                    context.MarketName = QStringLiteral("Market %1").arg(market);
                    for (int var = 0; var < 10; ++var)
                        Store.SetVarInContext(QStringLiteral("var%1").arg(var), var * 1.5,
                            context, vsMarket);
                    if (sport == 2 && event == 5 && market == 1)
                        Shown = context;
                }
            }
        }
        Form = std::make_unique<TUserVarsMgrForm>(&Store, &Settings);
        Form->DataToCtrls(Shown);
    }

    TAppVarStore Store;
    TMemorySettingsStore Settings;
    TAppVarContext Shown;
    std::unique_ptr<TUserVarsMgrForm> Form;
};

// One tick of the refresh timer with nothing changed: the tree and the list
// brought in step in place. It runs every two seconds on the user-interface
// thread: the target is at most 5 ms.
void BM_UserVarsManagerRefresh(benchmark::State& state)
{
    TManagerBench bench;
    for (auto _ : state)
        bench.Form->RefreshAll();
    state.counters["markets"] = 200;
}
BENCHMARK(BM_UserVarsManagerRefresh)->Unit(benchmark::kMillisecond);

} // namespace
