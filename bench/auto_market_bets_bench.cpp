#include <automation/auto_market.h>
#include <model/bet_records.h>
#include <model/clock.h>
#include <model/record_fields.h>

#include <benchmark/benchmark.h>

#include <QStringList>

#include <memory>

namespace {

// The bets hook, callable from here.
class TBenchBetsMarket : public TAutoMarket {
public:
    using TAutoMarket::TAutoMarket;
    using TAutoMarket::AfterRefreshBets;
};

constexpr int PairCount = 50;
constexpr int FollowUpCount = 20;
constexpr qint32 MarketId = 3100;

QString BetId(int pair, TBidType side)
{
    return QString::number(100000 + pair * 2 + (side == btLay ? 1 : 0));
}

QString BetLine(const QString& betId, TBidType side, double size, const QString& matchId = {})
{
    TBetLine line;
    line.BetId = betId;
    line.SelectionId = 11;
    line.Price = side == btBack ? 2.2 : 2.0;
    line.Size = size;
    line.Side = side;
    line.PlacedDate = 45000.5;
    line.MatchedDate = matchId.isEmpty() ? 0 : 45000.5;
    line.MatchId = matchId;
    return EncodeBetLine(line);
}

// A market in its steady state: 50 pairs of a back and a lay bet (100 bets),
// the first 20 waiting with a follow-up bet for their unmatched back bet, the
// others with a partly matched back bet; a repeat record on every pair and a
// fill-or-kill entry on every lay bet. Nothing is due, so every hook does
// the same work.
std::shared_ptr<TBenchBetsMarket> SteadyMarket()
{
    auto market = std::make_shared<TBenchBetsMarket>(1, MarketId);
    market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
    QStringList matched;
    QStringList unmatched;
    for (int p = 0; p < PairCount; ++p) {
        const bool followUp = p < FollowUpCount;
        if (followUp) {
            unmatched.append(BetLine(BetId(p, btBack), btBack, 10));
        } else {
            matched.append(BetLine(BetId(p, btBack), btBack, 4, QStringLiteral("m%1").arg(p)));
            unmatched.append(BetLine(BetId(p, btBack), btBack, 6));
        }
        unmatched.append(BetLine(BetId(p, btLay), btLay, 10));
    }
    market->PushSimBets(JoinRecordLines(matched), JoinRecordLines(unmatched));
    {
        auto pairs = market->TradingPairs().WriteLocked();
        auto pending = market->PendingBets().WriteLocked();
        for (int p = 0; p < PairCount; ++p) {
            TTradingPair* pair = pairs->Add();
            pair->SetTradeKind(p < FollowUpCount ? tkBackLay : tkBoth);
            AddSingleBet(*pair->BackBets().Add(), BetId(p, btBack), false, MarketId, 11, 0, 2.2, 10, btBack);
            AddSingleBet(*pair->LayBets().Add(), BetId(p, btLay), false, MarketId, 11, 0, 2.0, 10, btLay);
            TTradeInfo* info = pair->MakeTradeInfo();
            info->SetBetsToPlace(EncodePlaceInstruction(11, btBack, bpNone, 2.2, 10, 0, bcE, 0));
            info->SetRepeatCountOnSuccess(2);
            if (p < FollowUpCount) {
                TPendingBet* bet = pending->Add();
                bet->SetMarketId(MarketId);
                bet->SetContenderId(11);
                bet->SetOdds(2.0);
                bet->SetStake(10);
                bet->SetBidType(btLay);
                bet->SetFirstBetRef(BetId(p, btBack));
                bet->SetFirstBetStake(10);
                bet->SetFirstBetOdds(2.2);
                bet->SetFirstBetBidType(btBack);
            }
        }
    }
    for (int p = 0; p < PairCount; ++p)
        market->AddFoKBet(BetId(p, btLay), 3600, false, Clock().Now());
    return market;
}

// One bets hook over that market: taking over placed follow-up parts, the
// follow-up bets, the pairs' synchronisation, the fill-or-kill upkeep and
// the repeat check.
void BM_BetsHook(benchmark::State& state)
{
    const auto market = SteadyMarket();
    for (auto _ : state)
        market->AfterRefreshBets(nullptr, nullptr);
    state.counters["pairs"] = market->TradingPairs().ReadLocked()->Count();
    state.counters["follow-ups"] = market->PendingBets().Count();
}
BENCHMARK(BM_BetsHook)->Unit(benchmark::kMicrosecond);

} // namespace
