#include <automation/auto_market.h>
#include <model/bets.h>
#include <model/clock.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int SelectionCount = 10;
constexpr int SingleStopLossCount = 20;
constexpr int PairCount = 50;

// A market traded at 2.00 on every selection, with 20 single stop losses and
// 50 pairs of a matched back and a matched lay bet, each pair guarded by a
// lay stop loss (trailing, its anchor at the price) and a back stop loss:
// nothing triggers and nothing trails.
std::shared_ptr<TAutoMarket> QuietStopLossMarket()
{
    auto market = std::make_shared<TAutoMarket>(1, 3100);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetMarketStatus(QStringLiteral("OPEN"));
    }
    {
        auto selections = market->Selections().WriteLocked();
        for (int i = 0; i < SelectionCount; ++i) {
            auto selection = std::make_unique<TContender>();
            selection->SetContenderId(11 + i);
            selection->SetLastPriceMatched(2.0);
            selections->push_back(std::move(selection));
        }
    }
    {
        auto singles = market->PendingSingleStopLosses().WriteLocked();
        for (int i = 0; i < SingleStopLossCount; ++i) {
            TPendingSingleStopLossBet* bet = singles->Add();
            bet->SetSelectionId(11 + i % SelectionCount);
            bet->SetBetType(i % 2 ? btLay : btBack);
            bet->SetTriggerAt(i % 2 ? 3.0 : 1.5);
            bet->SetOdds(2.0);
            bet->SetStake(5);
        }
    }
    auto pairs = market->TradingPairs().WriteLocked();
    for (int i = 0; i < PairCount; ++i) {
        const qint32 selectionId = 11 + i % SelectionCount;
        TTradingPair* pair = pairs->Add();
        AddSingleBet(*pair->BackBets().Add(), QString::number(1000 + i), true, 3100, selectionId, 0, 2.0, 10, btBack);
        AddSingleBet(*pair->LayBets().Add(), QString::number(2000 + i), true, 3100, selectionId, 0, 1.8, 4, btLay);
        TPendingStopLossBet* lay = pair->PendingStopLossBets().Add();
        lay->SetSelectionId(selectionId);
        lay->SetBetType(btLay);
        lay->SetTriggerAt(2.06);
        lay->SetOdds(2.1);
        lay->SetTrailing(true);
        lay->SetTrailingThreshold(3);
        TPendingStopLossBet* back = pair->PendingStopLossBets().Add();
        back->SetSelectionId(selectionId);
        back->SetBetType(btBack);
        back->SetTriggerAt(1.5);
        back->SetOdds(1.45);
    }
    return market;
}

// The stop-loss steps of one price refresh over a quiet book.
void BM_StopLossSteps(benchmark::State& state)
{
    const auto market = QuietStopLossMarket();
    for (auto _ : state) {
        market->ProcessPendingSingleStopLosses();
        market->UpdateTrailingStopLosses();
        market->ProcessTradingPairStopLosses();
    }
    if (market->TransReqCount() != 0)
        state.SkipWithError("a stop loss triggered");
}
BENCHMARK(BM_StopLossSteps)->Unit(benchmark::kMicrosecond);

// An in-play alert that another market of the event sounded a moment ago.
void BM_NotifySoundAlertHeldBack(benchmark::State& state)
{
    TManualClock time;
    TScopedClock scoped(time);
    ClearSoundAlertTimes();
    const auto market = QuietStopLossMarket();
    market->MarketInfo().WriteLocked()->SetEventId(31000);
    market->NotifySoundAlert(saInplay);
    bool queued = false;
    for (auto _ : state)
        queued |= market->NotifySoundAlert(saInplay);
    if (queued)
        state.SkipWithError("the alert was not held back");
    ClearSoundAlertTimes();
}
BENCHMARK(BM_NotifySoundAlertHeldBack);

} // namespace
