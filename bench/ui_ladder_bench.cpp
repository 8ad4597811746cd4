#include "bench_market.h"

#include <ui/trading/ladder/ladder_view.h>

#include <market/price_history.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

// Thirty prices holding bets, one in every eleventh row from the top, with
// one to three entries on each side: a busy trader's ladder.
void StackThirtyPrices(TLadderView& ladder)
{
    const std::vector<double>& odds = StdLadderOdds();
    for (int i = 0; i < 30; ++i) {
        const double price = odds[static_cast<std::size_t>(5 + 11 * i)];
        ladder.SetBackStake(price, 10);
        ladder.SetLayStake(price, 10);
        if (i % 2 == 0)
            ladder.SetBackPendingBet(price, 5);
        if (i % 3 == 0)
            ladder.SetLayStopLoss(price, 5);
        if (i % 4 == 0)
            ladder.SetLayPendingBet(price, 5);
    }
    ladder.UpdateScrollBars();
}

// A read of one store at a price, as each painted cell does. Target: 50 ns.
void BM_LadderStoreRead(benchmark::State& state)
{
    TLadderView ladder;
    const std::vector<double>& odds = StdLadderOdds();
    for (const double price : odds)
        ladder.SetBackAmount(price, price * 3);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ladder.GetBackAmount(odds[i]));
        i = (i + 37) % odds.size();
    }
}
BENCHMARK(BM_LadderStoreRead);

// The sub-row arithmetic of every painted row and every click. Target: 300 ns each.
template <class TCall> void RunOverSubRows(benchmark::State& state, bool ah, TCall call)
{
    TLadderView ladder;
    StackThirtyPrices(ladder);
    ladder.SetAH(ah);
    // The Asian-handicap case works near the bottom of its 99,900 rows.
    const int first = ah ? ladder.GetTotalSubRowCount() - 2000 : 0;
    const int span = ah ? 2000 : ladder.GetTotalSubRowCount();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(ladder, first + n));
        n = (n + 7) % span;
    }
}

void BM_LadderRowToGlobalSubRow(benchmark::State& state)
{
    RunOverSubRows(state, state.range(0) != 0, [](const TLadderView& l, int s) {
        return l.RowToGlobalSubRow(std::min(s, l.RowCount() - 1));
    });
}
BENCHMARK(BM_LadderRowToGlobalSubRow)->ArgName("ah")->Arg(0)->Arg(1);

void BM_LadderGlobalSubRowToRow(benchmark::State& state)
{
    RunOverSubRows(state, state.range(0) != 0,
        [](const TLadderView& l, int s) { return l.GlobalSubRowToRow(s); });
}
BENCHMARK(BM_LadderGlobalSubRowToRow)->ArgName("ah")->Arg(0)->Arg(1);

void BM_LadderGlobalSubRowToLocalSubRow(benchmark::State& state)
{
    RunOverSubRows(state, state.range(0) != 0,
        [](const TLadderView& l, int s) { return l.GlobalSubRowToLocalSubRow(s); });
}
BENCHMARK(BM_LadderGlobalSubRowToLocalSubRow)->ArgName("ah")->Arg(0)->Arg(1);

// Rebuilding the stacks of thirty prices, as each scroll-bar update does.
// Target: 5 us.
void BM_LadderUpdateRowInfoList(benchmark::State& state)
{
    TLadderView ladder;
    StackThirtyPrices(ladder);
    for (auto _ : state) {
        ladder.UpdateRowInfoList();
        benchmark::DoNotOptimize(ladder.RowInfoList().data());
    }
}
BENCHMARK(BM_LadderUpdateRowInfoList);

// A trader's full ladder: 282 x 900 pixels, ten levels a side around 3.0,
// five stacked bets, traded volume, the P/L column and the side chart over
// 1,000 price samples, painted into an image. Target: 2 ms.
void BM_LadderPaintFull(benchmark::State& state)
{
    ClearEventPriceData();
    TManualClock clock {46095.5};
    TScopedClock scope {clock};
    constexpr qint32 marketId = 880078;
    auto market = std::make_shared<TBenchMarket>(1, marketId);
    TContender* runner = nullptr;
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetMarketStatus(QStringLiteral("OPEN"));
        auto selections = market->Selections().WriteLocked();
        auto added = std::make_unique<TExtContender>();
        added->SetContenderId(7);
        runner = added.get();
        selections->push_back(std::move(added));
    }
    // The price wanders a few ticks around 3.0.
    for (int i = 0; i < 1000; ++i) {
        const int step = (i * 7) % 11 - 5;
        {
            auto selections = market->Selections().WriteLocked();
            runner->SetLastPriceMatched(step >= 0 ? MoveOddsUp(step, 3.0) : MoveOddsDown(-step, 3.0));
        }
        UpdateMarketPriceHistory(*market);
        clock.Advance(1000);
    }

    TLadderView ladder;
    ladder.resize(282, 900);
    ladder.SetShowTradedColumn(true);
    ladder.SetProfitLossType(plHedgedPL);
    ladder.SetAvailAmntsMode(aaShowBars);
    ladder.SetExchangeId(1);
    ladder.SetMarketId(marketId);
    ladder.SetSelectionId(7);
    for (int level = 0; level < 10; ++level) {
        ladder.SetBackAmount(MoveOddsDown(level, 3.0), 20 + 13 * level);
        ladder.SetLayAmount(MoveOddsUp(level + 1, 3.0), 25 + 11 * level);
    }
    for (int tick = -15; tick <= 15; ++tick)
        ladder.SetTradedVolume(tick >= 0 ? MoveOddsUp(tick, 3.0) : MoveOddsDown(-tick, 3.0), 500 + 40 * tick);
    ladder.SetBackStake(2.9, 10);
    ladder.SetBackPendingBet(2.9, 5);
    ladder.SetBackStopLoss(2.9, 10);
    ladder.SetLayStake(3.2, 20);
    ladder.SetLayPendingBet(3.25, 8);
    ladder.OnGetPLColumnData
        = [](TLadderView*, double odds, std::optional<double>& amount) { amount = 10 * 3.0 / odds - 10; };
    ladder.UpdateScrollBars();
    ladder.UpdateTotalAndMaxTraded();
    ladder.CenterToOdds(3.0);
    QImage image(ladder.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        ladder.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    ClearEventPriceData();
}
BENCHMARK(BM_LadderPaintFull)->Unit(benchmark::kMicrosecond);

// The cell under the pointer, as every click and hover move asks. Target: 200 ns.
void BM_LadderMouseToCell(benchmark::State& state)
{
    TLadderView ladder;
    ladder.resize(282, 900);
    ladder.SetShowTradedColumn(true);
    StackThirtyPrices(ladder);
    ladder.ScrollToGlobalSubRow(120);
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ladder.MouseToCell(QPoint((n * 37) % 282, (n * 53) % 900)));
        ++n;
    }
}
BENCHMARK(BM_LadderMouseToCell);

} // namespace
