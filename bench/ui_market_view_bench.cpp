#include <automation/auto_market.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/fr_trading_bets.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <ui/controls/list_view_ex.h>

#include <memory>

// One price refresh of a bound market view (the listener's whole work: the
// header, the grid's rows and prices, and the repaint) on a 20-runner
// market: at most 2 ms. The panes of the view add their work to this measure:
// the bet lists hold 30 unmatched and 50 matched bets.

namespace {

// A 20-runner market from the recorded race, bound and initialised, with 30
// unmatched and 50 matched bets spread over its runners.
std::shared_ptr<TAutoMarket> TwentyRunnerMarket(const TRecordedRace& race)
{
    auto market = std::make_shared<TAutoMarket>(TRecordedRace::ExchangeId, TRecordedRace::MarketId + 1);
    {
        auto source = race.Market()->MarketInfo().ReadLocked();
        auto info = market->MarketInfo().WriteLocked();
        info->Assign(*source);
        info->SetInplayDelay(1);
    }
    {
        auto selections = market->Selections().WriteLocked();
        for (auto& runner : race.Runners(20))
            selections->push_back(std::move(runner));
    }
    {
        std::vector<qint32> ids;
        {
            auto selections = market->Selections().ReadLocked();
            for (const auto& item : *selections)
                ids.push_back(item->AsContender()->ContenderId());
        }
        auto unmatched = market->UnmatchedBets().WriteLocked();
        auto matched = market->MatchedBets().WriteLocked();
        for (int i = 0; i < 80; ++i) {
            TSingleBet* bet = i < 30 ? unmatched->Add() : matched->Add();
            bet->SetBetRefId(QString::number(231045678000LL + i));
            bet->SetContenderId(ids[static_cast<std::size_t>(i) % ids.size()]);
            bet->SetBidType(i % 2 == 0 ? btBack : btLay);
            bet->SetOdds(2.0 + i * 0.1);
            bet->SetStake(5 + i);
            bet->SetPlacedDate(45000.5 + i / 1440.0);
            bet->SetMatched(i >= 30);
            if (i >= 30)
                bet->SetMatchedDate(45000.6 + i / 1440.0);
        }
    }
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    return market;
}

// Money matched on every runner and its last price moving: what a price
// refresh brings.
void MovePrices(TAutoMarket& market, int tick)
{
    auto selections = market.Selections().WriteLocked();
    for (auto& item : *selections) {
        TContender* runner = item->AsContender();
        runner->SetTotalAmountMatched(runner->TotalAmountMatched() + 2);
        runner->SetLastPriceMatched(runner->LastPriceMatched() + (tick % 2 == 0 ? 0.1 : -0.1));
    }
}

void BM_MarketViewPriceRefresh(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    const std::shared_ptr<TAutoMarket> market = TwentyRunnerMarket(race);
    TSettings parent {QString(), QString()};
    parent.FGridHighlightLTP = true;
    TMarketViewFrame frame(nullptr, &parent);
    frame.resize(1066, 668);
    frame.show();
    frame.SetMarket(market);
    QImage image(frame.MarketView1->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int tick = 0;
    for (auto _ : state) {
        MovePrices(*market, tick++);
        frame.DoRefreshPrices(market.get(), nullptr);
        // The grid's paint, which the repaint the refresh asked for runs.
        frame.MarketView1->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    frame.SetMarket(nullptr);
    state.counters["runners"] = frame.MarketView1->ItemCount();
    state.counters["unmatched"] = frame.lvUnmatchedBets->topLevelItemCount();
    state.counters["matched"] = frame.lvMatchedBets->topLevelItemCount();
}
BENCHMARK(BM_MarketViewPriceRefresh)->Unit(benchmark::kMicrosecond);

// The same refresh with the ladder page shown: three ladder columns refilled
// (prices, traded volumes, bets, P/L column) and painted: at most 2 ms.
void BM_MarketViewPriceRefreshLadders(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    TLadderHost host;
    SetMarketViewHost(&host);
    const std::shared_ptr<TAutoMarket>& market = race.Market();
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    TSettings parent {QString(), QString()};
    parent.FMaxLadderCount = 3;
    parent.FLadderHighlightLTP = true;
    parent.FLadderProfitLossType = plHedgedPL;
    parent.FPriceDisplay = pdComplete;
    TMarketViewFrame frame(nullptr, &parent);
    frame.resize(1400, 900);
    frame.show();
    frame.PageControl1->setCurrentWidget(frame.tsLadder);
    frame.SetMarket(market);
    QCoreApplication::processEvents();
    std::vector<QImage> images;
    for (int i = 0; i < frame.LadderViewFrame1->LadderCount(); ++i)
        images.emplace_back(frame.LadderViewFrame1->GetLadder(i)->LadderView1->viewport()->size(),
                            QImage::Format_ARGB32_Premultiplied);
    int tick = 0;
    for (auto _ : state) {
        MovePrices(*market, tick++);
        frame.DoRefreshPrices(market.get(), nullptr);
        for (std::size_t i = 0; i < images.size(); ++i) {
            frame.LadderViewFrame1->GetLadder(static_cast<int>(i))->LadderView1->viewport()->render(&images[i]);
            benchmark::DoNotOptimize(images[i].constBits());
        }
    }
    state.counters["ladders"] = frame.LadderViewFrame1->LadderCount();
    frame.SetMarket(nullptr);
    SetMarketViewHost(nullptr);
}
BENCHMARK(BM_MarketViewPriceRefreshLadders)->Unit(benchmark::kMicrosecond);

// One price refresh with every pane of the view at work on 20 runners: the
// grid with its green-up buttons, three ladder columns with their P/L, the bet
// lists (30 unmatched and 50 matched bets, which also give every runner a
// green-up amount), all refreshed, and then painted as the screen paints
// them: the event loop repaints what the refresh changed in the visible
// panes. Every runner also has a trading pair (a matched back and a waiting
// lay) for the "Trading Bets" page. The first argument shows the ladder page
// (0) or the grid page (1), which share the view's centre; the second the
// bet lists (0) or the trading pairs (1), which share its right. At most 2 ms.
void BM_MarketViewPriceRefreshEveryPane(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    TLadderHost host;
    SetMarketViewHost(&host);
    const std::shared_ptr<TAutoMarket> market = TwentyRunnerMarket(race);
    {
        std::vector<qint32> ids;
        {
            auto selections = market->Selections().ReadLocked();
            for (const auto& item : *selections)
                ids.push_back(item->AsContender()->ContenderId());
        }
        auto pairs = market->TradingPairs().WriteLocked();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            TTradingPair* pair = pairs->Add();
            const QString ref = QString::number(231045679000LL + static_cast<qint64>(i) * 2);
            AddSingleBet(*pair->BackBets().Add(), ref, true, TRecordedRace::MarketId + 1, ids[i], 0, 4.0, 10, btBack);
            AddSingleBet(*pair->LayBets().Add(), ref + QLatin1Char('1'), false, TRecordedRace::MarketId + 1, ids[i], 0,
                         3.9, 10, btLay);
        }
    }
    TSettings parent {QString(), QString()};
    parent.FGridHighlightLTP = true;
    parent.FMaxLadderCount = 3;
    parent.FLadderHighlightLTP = true;
    parent.FLadderProfitLossType = plHedgedPL;
    parent.FPriceDisplay = pdComplete;
    TMarketViewFrame frame(nullptr, &parent);
    frame.resize(1400, 900);
    frame.show();
    frame.SetMarket(market);
    frame.PageControl1->setCurrentWidget(frame.tsLadder);
    QCoreApplication::processEvents();
    if (state.range(0) == 1)
        frame.PageControl1->setCurrentWidget(frame.tsGrid);
    if (state.range(1) == 1)
        frame.PageControl2->setCurrentWidget(frame.tsTradingBets);
    QCoreApplication::processEvents();
    int tick = 0;
    for (auto _ : state) {
        MovePrices(*market, tick++);
        frame.DoRefreshPrices(market.get(), nullptr);
        QCoreApplication::processEvents();
    }
    state.counters["runners"] = frame.MarketView1->ItemCount();
    state.counters["ladders"] = frame.LadderViewFrame1->LadderCount();
    state.counters["unmatched"] = frame.lvUnmatchedBets->topLevelItemCount();
    state.counters["matched"] = frame.lvMatchedBets->topLevelItemCount();
    state.counters["pairs"] = frame.TradingBetsFrame1->ItemCount();
    frame.SetMarket(nullptr);
    SetMarketViewHost(nullptr);
}
BENCHMARK(BM_MarketViewPriceRefreshEveryPane)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
