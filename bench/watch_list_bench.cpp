/*
 * Three benchmarks of the watch list's work, all fed by copies of one recorded race. The first
 * reads a market's facts and formats them as a row, the second refreshes a form over 200 listed
 * markets, and the third expands a strategy's repeated rules over a market's selections. The
 * market list is global, so the benchmark that fills it also empties it.
 */
#include <app/watchlist/fm_watch_list.h>
#include <app/watchlist/watch_list_rows.h>
#include <automation/apply_to_all.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <market/market_watch_list.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/settings_store.h>
#include <tests/ui/support/market_fixture.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// The watch list's work: one row of a 20-runner market with 50 matched bets
// at most 100 µs; a refresh pass over 200 rows that did not change at most
// 2 ms; expanding a strategy of 10 rules (3 repeated) over 20 selections at
// most 5 ms.

namespace {

// A copy of the recorded race with `runners` runners and `bets` matched bets.
std::shared_ptr<TAutoMarket> RaceCopy(const TRecordedRace& race, qint32 marketId, int runners, int bets)
{
    auto market = std::make_shared<TAutoMarket>(TRecordedRace::ExchangeId, marketId);
    {
        auto source = race.Market()->MarketInfo().ReadLocked();
        // The write lock is a temporary and is released at the end of this statement.
        market->MarketInfo().WriteLocked()->Assign(*source);
    }
    std::vector<qint32> ids;
    {
        auto selections = market->Selections().WriteLocked();
        for (auto& runner : race.Runners(runners)) {
            // The id has to be read before the move empties the pointer.
            ids.push_back(runner->ContenderId());
            selections->push_back(std::move(runner));
        }
    }
    {
        auto matched = market->MatchedBets().WriteLocked();
        for (int i = 0; i < bets; ++i) {
            TSingleBet* bet = matched->Add();
            bet->SetMarketId(marketId);
            // Bets go round the runners: with 50 bets and 20 runners the first ten get three each
            // and the others two. If bets are asked for, there must be at least one runner, or the
            // remainder would divide by zero.
            bet->SetContenderId(ids[static_cast<std::size_t>(i) % ids.size()]);
            // Bet 13, for example, gets odds 2.0 + 3 * 0.5 = 3.5, stake 2 + 6 = 8 and, being odd,
            // the lay side.
            bet->SetOdds(2.0 + (i % 10) * 0.5);
            bet->SetStake(2 + i % 7);
            bet->SetBidType(i % 2 ? btLay : btBack);
            bet->SetMatched(true);
            bet->SetBetRefId(QString::number(1000 + i));
        }
    }
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    return market;
}

void BM_WatchListRow(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    const auto market = RaceCopy(race, TRecordedRace::MarketId + 1, 20, 50);
    const TColumnsArray columns = DefaultWatchListColumns();
    TWatchListRowContext context;
    context.CurrSign = QStringLiteral("\u00A3");
    for (auto _ : state) {
        // The facts are read anew in each pass, so the time covers both reading the market and
        // formatting the row.
        const TWatchListMarketFacts facts = ReadWatchListFacts(*market, true, true, nullptr);
        benchmark::DoNotOptimize(FormatWatchListRow(facts, columns, context));
    }
}
BENCHMARK(BM_WatchListRow)->Unit(benchmark::kMicrosecond);

void BM_WatchListPass(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    // Markets left in the global list would add rows to the pass.
    ClearMWL();
    std::vector<std::shared_ptr<TAutoMarket>> markets;
    for (int i = 0; i < 200; ++i) {
        // Each copy needs its own id; these run from MarketId + 10 to MarketId + 209.
        markets.push_back(RaceCopy(race, TRecordedRace::MarketId + 10 + i, 8, 4));
        AddMarketToMWL(markets.back(), eiUser);
    }
    TMemorySettingsStore store;
    {
        TWatchListForm form(nullptr, &store, 96);
        form.Timer1.stop();
        // This untimed refresh does the first fill, so the timed ones find rows that have not
        // changed. The timer is stopped above so that it cannot refresh in between.
        form.RefreshList();
        for (auto _ : state)
            form.RefreshList();
    }
    ClearMWL();
}
BENCHMARK(BM_WatchListPass)->Unit(benchmark::kMicrosecond);

void BM_ExpandApplyToAll(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    const auto market = RaceCopy(race, TRecordedRace::MarketId + 2, 20, 0);
    auto strategy = std::make_shared<TAutoStrategy>();
    for (int i = 0; i < 10; ++i) {
        auto rule = std::make_shared<TAutoRule>();
        rule->SetRuleName(QStringLiteral("Rule %1").arg(i));
        // True for rules 1, 4 and 7, the three repeated ones.
        rule->SetRepeatForAll(i % 3 == 1);
        strategy->AddRule(rule);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ExpandApplyToAllStrategy(*market, *strategy));
}
BENCHMARK(BM_ExpandApplyToAll)->Unit(benchmark::kMicrosecond);

} // namespace
