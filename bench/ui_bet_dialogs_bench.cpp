/*
 * Times how long two bet confirmation dialogs take to follow a price change, without showing a
 * window or clicking anything. Each benchmark builds a market and a grid in memory, hands them to
 * a form with an instruction or matched bets to work from, then loops: change one runner's prices,
 * notify the price listeners, use the result. The price data is looked up by the same exchange and
 * market ids that the market and grid carry. Setup stays outside the loops, so only the update is
 * timed.
 */
#include <automation/auto_market.h>
#include <market/price_history.h>
#include <model/bet_records.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <market/green_up.h>
#include <market/market_helpers.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bets.h>
#include <ui/trading/fm_green_up_all_confirm.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/market_grid.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

// A live price change while the single-bet dialog is open: the price history
// tells the dialog, which formats the market's title under its read lock,
// copies the runner into its strip and the strip paints its row. Target:
// 0.3 ms for a market of twelve runners.

namespace {

constexpr qint32 BenchExchangeId = 1;
constexpr qint32 BenchMarketId = 250000888;

void BM_SingleBetDialogPriceChange(benchmark::State& state)
{
    auto market = std::make_shared<TAutoMarket>(BenchExchangeId, BenchMarketId);
    {
        // The block ends the write lock before the form exists, since the dialog reads this info
        // under a read lock of its own.
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventTypeId(7);
        info->SetEventName(QStringLiteral("Kempton"));
        info->SetMarketName(QStringLiteral("7f Hcap"));
        info->SetRaceStatus(QStringLiteral("Going Down"));
    }
    TMarketView grid;
    grid.Market = market;
    grid.ProductId = BenchExchangeId;
    grid.EventId = BenchMarketId;
    grid.CurrencySign = QStringLiteral("\u00A3");
    for (int i = 0; i < 12; ++i) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(5000 + i);
        runner->SetContenderName(QStringLiteral("Runner Number %1").arg(i + 1));
        // Runner i = 3 gets id 5003, the name "Runner Number 4" and best back odds of 2.0 + 3 *
        // 0.5 = 3.5, which is what the instruction loaded below names.
        const double best = 2.0 + i * 0.5;
        for (int level = 0; level < 3; ++level) {
            runner->SetBackAmount(best - level * 0.02, 100 + 37 * level + i);
            runner->SetLayAmount(best + 0.02 + level * 0.02, 80 + 29 * level + i);
        }
        runner->SetLastPriceMatched(best);
        runner->SetTotalAmountMatched(1000.0 * (i + 1));
        grid.AppendItem(std::move(runner));
    }
    const auto priceData = FindOrAddEventPriceData(BenchExchangeId, BenchMarketId);
    TSettings settings {QString(), QString()};
    // Declared after the settings, grid and market, so it is destroyed before the objects it was
    // given pointers to.
    TSingleBetConfirmForm form(nullptr, &settings);
    form.SetMarketView(&grid);
    form.LoadBet(QString(), QStringLiteral("Runner Number 4"),
        EncodePlaceInstruction(5003, btBack, bpNone, 3.5, 10, 0, bcE, 0));
    form.plSelection->resize(form.plSelection->size());
    // Allocated once, outside the timed loop, at the size of the strip's viewport.
    QImage image(form.plSelection->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    TContender* live = grid.GetItem(3);
    int tick = 0;
    for (auto _ : state) {
        // The runner's book moves by one level each time.
        live->SetBackAmount(3.5, 100 + (tick++ % 50));
        // The amount set just above runs from 100 to 149 and wraps, so it differs from the last
        // one at each notification.
        priceData->NotifyPriceListeners();
        QPainter painter(&image);
        // Draws directly into the image, so the timing does not wait for a paint event to be
        // delivered.
        form.plSelection->viewport()->render(&painter);
        benchmark::DoNotOptimize(form.plSelection->GetItem(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleBetDialogPriceChange)->Unit(benchmark::kMicrosecond);

// A price change with "green up all" open on a 20-runner market with 50
// matched bets: the dialog's calculator recomputes every runner's green-up
// bet, the rows take the new odds and stakes, the totals and the grid's
// what-if bets follow. Target: 1 ms.
void BM_GreenUpAllDialogPriceChange(benchmark::State& state)
{
    constexpr qint32 MarketId = 250000889;
    constexpr int Runners = 20;
    SetAccountMinBetSize(2);
    AppOptions().SetGreenUpAllLiveOdds(true);
    AppOptions().SetDisableGreeningUpBtn(true);
    auto market = std::make_shared<TAutoMarket>(BenchExchangeId, MarketId);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
        info->SetEventName(QStringLiteral("Kempton"));
        info->SetMarketName(QStringLiteral("1m Hcap"));
    }
    TMarketView grid;
    grid.Market = market;
    grid.ProductId = BenchExchangeId;
    grid.EventId = MarketId;
    grid.CurrencySign = QStringLiteral("\u00A3");
    {
        auto selections = market->Selections().WriteLocked();
        for (int i = 0; i < Runners; ++i) {
            auto runner = std::make_unique<TExtContender>();
            runner->SetContenderId(6000 + i);
            runner->SetContenderName(QStringLiteral("Runner Number %1").arg(i + 1));
            const double best = 3.0 + i;
            for (int level = 0; level < 3; ++level) {
                runner->SetBackAmount(best - level * 0.1, 100 + 37 * level + i);
                runner->SetLayAmount(best + 0.1 + level * 0.1, 80 + 29 * level + i);
            }
            // The grid gets its own copy, made before the original moves into the market's list.
            auto row = std::make_unique<TExtContender>();
            row->Assign(*runner);
            grid.AppendItem(std::move(row));
            selections->push_back(std::move(runner));
        }
    }
    {
        auto bets = market->MatchedBets().WriteLocked();
        // Runners 0 to 9 get three bets and the others two. Runner 3 has i = 3, 23 and 43: a lay
        // of 5, then backs of 4 and 3, all at 6.5.
        for (int i = 0; i < 50; ++i) {
            TSingleBet* bet = bets->Add();
            bet->SetMatched(true);
            bet->SetContenderId(6000 + i % Runners);
            bet->SetBidType(i % 3 == 0 ? btLay : btBack);
            bet->SetOdds(3.5 + (i % Runners));
            bet->SetStake(2 + i % 7);
        }
    }
    // The runners' P/L as the market keeps it after a bets refresh.
    if (auto withPL = CloneSelectionsWithPL(market.get())) {
        // Locked only once the clone is complete. The swap replaces the runner objects, so
        // pointers into the list must be fetched after it.
        auto selections = market->Selections().WriteLocked();
        selections->swap(*withPL);
    }
    const auto priceData = FindOrAddEventPriceData(BenchExchangeId, MarketId);
    TSettings settings {QString(), QString()};
    TGreenUpAllConfirmForm form(nullptr, &settings);
    form.SetMarket(market.get());
    form.SetMarketView(&grid);
    form.Load(QString(), QString(), false);
    // With no rows the loop would time a dialog that has nothing to recompute.
    if (form.Rows().empty()) {
        state.SkipWithError("no green-up bets proposed");
        return;
    }
    int tick = 0;
    for (auto _ : state) {
        // One runner's best prices move a tick each time.
        {
            auto selections = market->Selections().WriteLocked();
            TContender* live = (*selections)[3]->AsContender();
            const double best = 6.0 + (tick++ % 2) * 0.1;
            // Without clearing, the previous tick's levels would stay: after 6.0/6.1 moves to
            // 6.1/6.2, the old lay at 6.1 would still be the best.
            live->ClearBackAmounts();
            live->ClearLayAmounts();
            live->SetBackAmount(best, 120);
            live->SetLayAmount(best + 0.1, 90);
        }
        // Called after the block above has released the write lock, so listeners can lock the
        // selections themselves.
        priceData->NotifyPriceListeners();
        benchmark::DoNotOptimize(form.lbFuturePL->text());
    }
    state.counters["rows"] = static_cast<double>(form.Rows().size());
}
BENCHMARK(BM_GreenUpAllDialogPriceChange)->Unit(benchmark::kMicrosecond);

} // namespace
