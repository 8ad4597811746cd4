// The market selector window: showing the answers of a refresh with 1000
// markets and four facet lists of 100 values each (target: at most 150 ms),
// and one layout of a chip bar of 30 chips (target: at most 50 us), placed
// after a resize and measured after a change of the chips.
#include <app/selector/facet_list_view.h>
#include <app/selector/fm_market_selector.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>

#include <benchmark/benchmark.h>

namespace {

TSelectorQueries::TAnswers MakeAnswers()
{
    TSelectorQueries::TAnswers answers;
    for (int i = 0; i < 100; ++i) {
        answers.Sports.push_back({1, i + 1, QStringLiteral("Sport %1").arg(i), 1000 - i});
        answers.Countries.push_back({1, QStringLiteral("C%1").arg(i), 500 - i});
        answers.Competitions.push_back({1, 10000 + i, QStringLiteral("Competition number %1 of the season").arg(i), 50 + i});
        answers.MarketTypes.push_back({1, QStringLiteral("TYPE_%1").arg(i), 20 + i});
    }
    for (int m = 0; m < 1000; ++m) {
        TSelectorMarketData market(1, 200000000 + m, QStringLiteral("Match Odds"), 46000.5 + m / 100.0,
                                   m % 3 == 0 ? isNotGoingInplay : isGoingInplay, m % 5 == 0 ? 7 : 1,
                                   m % 5 == 0 ? QStringLiteral("Horse Racing") : QStringLiteral("Soccer"), 10932509,
                                   QStringLiteral("English Premier League"), 30000000 + m,
                                   QStringLiteral("Home %1 v Away").arg(m), 12345.67 * m, QStringLiteral("GB"), 10);
        (m % 3 == 0 ? answers.NotGoingInplayMarkets : answers.GoingInplayMarkets).push_back(market);
        if (m % 7 == 1)
            answers.InplayMarkets.push_back(market);
        if (m % 5 == 0)
            answers.EventList.push_back({1, 30000000 + m, QStringLiteral("Race"), QStringLiteral("Thirsk")});
    }
    return answers;
}

void BM_SelectorShowResults(benchmark::State& state)
{
    SetGlobalSessionToken(QStringLiteral("bench-session"));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    {
        TMarketSelectorForm form;
        form.Queries().SetAnswers(MakeAnswers());
        for (auto _ : state) {
            form.Queries().SetClearMarkets(true);
            form.ShowResults();
        }
        form.setAttribute(Qt::WA_DeleteOnClose, false);
    }
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
}
BENCHMARK(BM_SelectorShowResults)->Unit(benchmark::kMillisecond);

void BM_ChipBarLayout(benchmark::State& state)
{
    TFacetListView view;
    view.resize(800, 40);
    for (int i = 0; i < 30; ++i)
        view.Facets().Add(QStringLiteral("Chip number %1").arg(i));
    const QMargins margins = view.Margins();
    for (auto _ : state) {
        view.SetMargins(margins); // marks the layout stale; the size follows it
        benchmark::DoNotOptimize(view.FacetRects().size());
    }
}
BENCHMARK(BM_ChipBarLayout)->Unit(benchmark::kMicrosecond);

// The same after a change of the chips: every text is measured again.
void BM_ChipBarLayoutMeasured(benchmark::State& state)
{
    TFacetListView view;
    view.resize(800, 40);
    for (int i = 0; i < 30; ++i)
        view.Facets().Add(QStringLiteral("Chip number %1").arg(i));
    const TFacet first = view.Facets().GetItem(0);
    for (auto _ : state) {
        view.Facets().SetItem(0, first);
        benchmark::DoNotOptimize(view.FacetRects().size());
    }
}
BENCHMARK(BM_ChipBarLayoutMeasured)->Unit(benchmark::kMicrosecond);

} // namespace
