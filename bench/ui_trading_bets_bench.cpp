/*
 * Measures one refresh of a market view whose trading-bets page is on show. The recorded race is
 * copied into a fresh market, which is then filled with runners, trading pairs and pending offset
 * bets before the frame is bound to it. Each pass changes every runner's amounts, lets the frame
 * refresh and paints the list into an image. The frame is unbound from the market at the end.
 */
#include <automation/auto_market.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/fr_trading_bets.h>

#include <benchmark/benchmark.h>

#include <QImage>

#include <memory>
#include <vector>

// One price refresh of a bound market view showing its "Trading Bets" page:
// the listener's whole work plus the pairs list rebuilt from 20 trading pairs
// (matched and unmatched backs, a lay each, offset bets waiting on half of
// them; consolidated) and painted, with one pair at risk: at most 2 ms.

namespace {

void BM_MarketViewPriceRefreshTradingBets(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    const qint32 marketNo = TRecordedRace::MarketId + 2;
    auto market = std::make_shared<TAutoMarket>(TRecordedRace::ExchangeId, marketNo);
    {
        auto source = race.Market()->MarketInfo().ReadLocked();
        auto info = market->MarketInfo().WriteLocked();
        info->Assign(*source);
    }
    // Collected before the runners are moved into the market, since a moved-from pointer can no
    // longer be asked for its id. Pair i below belongs to ids[i].
    std::vector<qint32> ids;
    {
        auto selections = market->Selections().WriteLocked();
        for (auto& runner : race.Runners(20)) {
            ids.push_back(runner->ContenderId());
            selections->push_back(std::move(runner));
        }
    }
    {
        auto pairs = market->TradingPairs().WriteLocked();
        auto pending = market->PendingBets().WriteLocked();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            TTradingPair* pair = pairs->Add();
            // Steps of ten keep the references distinct: pair 3 gets 231045670030. The lay bet
            // appends a "1", so its reference is one digit longer and cannot equal a back
            // reference.
            const QString ref = QString::number(231045670000LL + 10 * static_cast<qint64>(i));
            TExistingBet* back = pair->BackBets().Add();
            AddSingleBet(*back, ref, true, marketNo, ids[i], 0, 3.0, 10, btBack);
            AddSingleBet(*back, ref, false, marketNo, ids[i], 0, 3.0, 2, btBack);
            AddSingleBet(*back, ref, false, marketNo, ids[i], 0, 3.0, 3, btBack);
            AddSingleBet(*pair->LayBets().Add(), ref + QLatin1Char('1'), true, marketNo, ids[i], 0, 2.9, 5, btLay);
            // Even indexes only. The offset names the back bet's reference as its first bet, which
            // ties it to this pair.
            if (i % 2 == 0) {
                TPendingBet* offset = pending->Add();
                offset->SetContenderId(ids[i]);
                offset->SetBidType(btLay);
                offset->SetOdds(2.8);
                offset->SetStake(10.7);
                offset->SetFirstBetRef(ref);
            }
            if (i % 3 == 0)
                pair->MakeTradeInfo()->SetRepeatCountOnSuccess(2);
        }
    }
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    TSettings parent {QString(), QString()};
    parent.FTradingConsolidated = true;
    TMarketViewFrame frame(nullptr, &parent);
    frame.resize(1066, 668);
    frame.show();
    frame.PageControl2->setCurrentWidget(frame.tsTradingBets);
    frame.SetMarket(market);
    TTradingBetsFrame* pane = frame.TradingBetsFrame1;
    // A tick of the pane's own timer would add work to some passes, so it is stopped and its
    // handler is run once by hand.
    pane->Timer1.stop();
    pane->Timer1Timer();
    QImage image(pane->ListBox1->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int tick = 0;
    for (auto _ : state) {
        {
            // The write lock ends with this block, before the refresh goes to the same market. The
            // price moves by +0.1 and then -0.1, so it changes at every tick without drifting away
            // over many iterations.
            auto selections = market->Selections().WriteLocked();
            for (auto& item : *selections) {
                TContender* runner = item->AsContender();
                runner->SetTotalAmountMatched(runner->TotalAmountMatched() + 2);
                runner->SetLastPriceMatched(runner->LastPriceMatched() + (tick % 2 == 0 ? 0.1 : -0.1));
            }
        }
        ++tick;
        frame.DoRefreshPrices(market.get(), nullptr);
        pane->ListBox1->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Read before the market is taken away from the frame.
    state.counters["pairs"] = pane->ItemCount();
    frame.SetMarket(nullptr);
}
BENCHMARK(BM_MarketViewPriceRefreshTradingBets)->Unit(benchmark::kMicrosecond);

} // namespace
