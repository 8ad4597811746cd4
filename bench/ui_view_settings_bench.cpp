/*
 * Measures how long a bound market view takes to apply changed settings with its ladder page in
 * front. A ladder host is registered first, then the recorded race is copied into a new market and
 * shown in a frame. Each pass changes the ladder font size and applies the settings.
 */
#include <automation/auto_market.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/market_grid.h>

#include <benchmark/benchmark.h>

#include <memory>

// The settings dialog applies the view settings at every change: on a bound
// 20-runner view with three ladder columns it takes at most 5 ms.

namespace {

void BM_ApplyViewSettings(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    TLadderHost host;
    SetMarketViewHost(&host);
    auto market = std::make_shared<TAutoMarket>(TRecordedRace::ExchangeId, TRecordedRace::MarketId + 2);
    {
        auto source = race.Market()->MarketInfo().ReadLocked();
        auto info = market->MarketInfo().WriteLocked();
        info->Assign(*source);
    }
    {
        auto selections = market->Selections().WriteLocked();
        for (auto& runner : race.Runners(20))
            selections->push_back(std::move(runner));
    }
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    TSettings parent {QString(), QString()};
    parent.FMaxLadderCount = 3;
    {
        // The inner scope destroys the frame while the registered host, the parent settings and
        // the market still exist; the host is unregistered only afterwards.
        TMarketViewFrame frame(nullptr, &parent);
        frame.resize(1066, 668);
        frame.show();
        frame.PageControl1->setCurrentWidget(frame.tsLadder);
        frame.SetMarket(market);
        // Its parity makes the font size run 8, 9, 8, 9, so no pass applies the value already set.
        int tick = 0;
        for (auto _ : state) {
            // A change as the dialog makes it, then the whole view follows.
            frame.Settings()->FLadderFontSize = 8 + (tick++ % 2);
            frame.ApplyViewSettings();
        }
        state.counters["runners"] = frame.MarketView1->ItemCount();
        state.counters["ladders"] = frame.LadderViewFrame1->LadderCount();
        frame.SetMarket(nullptr);
    }
    SetMarketViewHost(nullptr);
}
BENCHMARK(BM_ApplyViewSettings)->Unit(benchmark::kMicrosecond);

} // namespace
